<?xml version="1.0"?>
<!-- Turns Monit's status document (/_status?format=xml, <monit>) into a PerformanceMonitor
     document: the daemon in the component Monit, and one component per service, named as the
     control file names it, below a component for its kind (Systems, Processes, Filesystems,
     Files, Directories, Fifos, Hosts, Programs, Networks). Every service has its status (0 when
     every test passed, otherwise the bits of the failed tests) and monitor (1 monitored, 0 not,
     2 starting); then the figures of its kind, named after the document's elements (cpu-user
     for <cpu><user>). monit-list.xsl and monit-data.xsl import it and choose descriptions or
     values. A figure the document does not hold (Monit leaves out what it could not collect)
     is left out of both. I/O and traffic totals only grow and are marked as counters. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" indent="no"/>

  <xsl:include href="monitor-output.xsl"/>

  <xsl:template match="/">
    <PerformanceMonitor>
      <xsl:apply-templates select="monit"/>
    </PerformanceMonitor>
  </xsl:template>

  <xsl:template match="monit">
    <object class="Monit">
      <xsl:call-template name="figure"><xsl:with-param name="name" select="'uptime'"/><xsl:with-param name="value" select="server/uptime"/>
        <xsl:with-param name="desc" select="'Seconds since Monit started.'"/></xsl:call-template>
      <xsl:call-template name="figure"><xsl:with-param name="name" select="'poll'"/><xsl:with-param name="value" select="server/poll"/>
        <xsl:with-param name="desc" select="'Seconds between two checks of the services.'"/></xsl:call-template>
      <xsl:call-template name="figure"><xsl:with-param name="name" select="'cpu'"/><xsl:with-param name="value" select="platform/cpu"/>
        <xsl:with-param name="desc" select="'Processors of the machine.'"/></xsl:call-template>
      <xsl:call-template name="figure"><xsl:with-param name="name" select="'memory'"/><xsl:with-param name="value" select="platform/memory"/>
        <xsl:with-param name="desc" select="'Memory of the machine, in kilobytes.'"/></xsl:call-template>
      <xsl:call-template name="figure"><xsl:with-param name="name" select="'swap'"/><xsl:with-param name="value" select="platform/swap"/>
        <xsl:with-param name="desc" select="'Swap space of the machine, in kilobytes.'"/></xsl:call-template>
    </object>
    <xsl:call-template name="kind"><xsl:with-param name="type" select="'5'"/><xsl:with-param name="group" select="'Systems'"/></xsl:call-template>
    <xsl:call-template name="kind"><xsl:with-param name="type" select="'3'"/><xsl:with-param name="group" select="'Processes'"/></xsl:call-template>
    <xsl:call-template name="kind"><xsl:with-param name="type" select="'0'"/><xsl:with-param name="group" select="'Filesystems'"/></xsl:call-template>
    <xsl:call-template name="kind"><xsl:with-param name="type" select="'2'"/><xsl:with-param name="group" select="'Files'"/></xsl:call-template>
    <xsl:call-template name="kind"><xsl:with-param name="type" select="'1'"/><xsl:with-param name="group" select="'Directories'"/></xsl:call-template>
    <xsl:call-template name="kind"><xsl:with-param name="type" select="'6'"/><xsl:with-param name="group" select="'Fifos'"/></xsl:call-template>
    <xsl:call-template name="kind"><xsl:with-param name="type" select="'4'"/><xsl:with-param name="group" select="'Hosts'"/></xsl:call-template>
    <xsl:call-template name="kind"><xsl:with-param name="type" select="'7'"/><xsl:with-param name="group" select="'Programs'"/></xsl:call-template>
    <xsl:call-template name="kind"><xsl:with-param name="type" select="'8'"/><xsl:with-param name="group" select="'Networks'"/></xsl:call-template>
  </xsl:template>

  <!-- The services of one type (Monit's number of the kind) below the component $group. -->
  <xsl:template name="kind">
    <xsl:param name="type"/>
    <xsl:param name="group"/>
    <xsl:if test="service[@type = $type]">
      <object class="{$group}">
        <xsl:apply-templates select="service[@type = $type]"/>
      </object>
    </xsl:if>
  </xsl:template>

  <xsl:template match="service">
    <xsl:variable name="service">
      <xsl:call-template name="escape-quotes"><xsl:with-param name="text" select="name"/></xsl:call-template>
    </xsl:variable>
    <xsl:variable name="class">
      <xsl:choose>
        <xsl:when test="@type = '0'">Filesystem</xsl:when>
        <xsl:when test="@type = '1'">Directory</xsl:when>
        <xsl:when test="@type = '2'">File</xsl:when>
        <xsl:when test="@type = '3'">Process</xsl:when>
        <xsl:when test="@type = '4'">Host</xsl:when>
        <xsl:when test="@type = '5'">System</xsl:when>
        <xsl:when test="@type = '6'">Fifo</xsl:when>
        <xsl:when test="@type = '7'">Program</xsl:when>
        <xsl:otherwise>Network</xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:variable name="of" select="concat(' (', name, ').')"/>
    <object name="{$service}" class="{$class}">
      <xsl:call-template name="figure"><xsl:with-param name="name" select="'status'"/><xsl:with-param name="value" select="status"/>
        <xsl:with-param name="desc" select="concat('0 when every test of the service passed, otherwise the bits of the failed tests', $of)"/></xsl:call-template>
      <xsl:call-template name="figure"><xsl:with-param name="name" select="'monitor'"/><xsl:with-param name="value" select="monitor"/>
        <xsl:with-param name="desc" select="concat('1 when Monit watches the service, 0 when not, 2 while it starts to', $of)"/></xsl:call-template>
      <xsl:apply-templates select="." mode="figures"><xsl:with-param name="of" select="$of"/></xsl:apply-templates>
    </object>
  </xsl:template>

  <!-- check system -->
  <xsl:template match="service[@type = '5']" mode="figures">
    <xsl:param name="of"/>
    <xsl:for-each select="system">
      <xsl:call-template name="figure"><xsl:with-param name="name" select="'load-avg01'"/><xsl:with-param name="value" select="load/avg01"/>
        <xsl:with-param name="desc" select="concat('Load average over 1 minute', $of)"/></xsl:call-template>
      <xsl:call-template name="figure"><xsl:with-param name="name" select="'load-avg05'"/><xsl:with-param name="value" select="load/avg05"/>
        <xsl:with-param name="desc" select="concat('Load average over 5 minutes', $of)"/></xsl:call-template>
      <xsl:call-template name="figure"><xsl:with-param name="name" select="'load-avg15'"/><xsl:with-param name="value" select="load/avg15"/>
        <xsl:with-param name="desc" select="concat('Load average over 15 minutes', $of)"/></xsl:call-template>
      <xsl:call-template name="figure"><xsl:with-param name="name" select="'cpu-user'"/><xsl:with-param name="value" select="cpu/user"/>
        <xsl:with-param name="desc" select="concat('Processor time in user mode, in percent', $of)"/></xsl:call-template>
      <xsl:call-template name="figure"><xsl:with-param name="name" select="'cpu-system'"/><xsl:with-param name="value" select="cpu/system"/>
        <xsl:with-param name="desc" select="concat('Processor time in the kernel, in percent', $of)"/></xsl:call-template>
      <xsl:call-template name="figure"><xsl:with-param name="name" select="'cpu-nice'"/><xsl:with-param name="value" select="cpu/nice"/>
        <xsl:with-param name="desc" select="concat('Processor time of niced processes, in percent', $of)"/></xsl:call-template>
      <xsl:call-template name="figure"><xsl:with-param name="name" select="'cpu-wait'"/><xsl:with-param name="value" select="cpu/wait"/>
        <xsl:with-param name="desc" select="concat('Processor time waiting for I/O, in percent', $of)"/></xsl:call-template>
      <xsl:call-template name="figure"><xsl:with-param name="name" select="'cpu-steal'"/><xsl:with-param name="value" select="cpu/steal"/>
        <xsl:with-param name="desc" select="concat('Processor time taken by the hypervisor, in percent', $of)"/></xsl:call-template>
      <xsl:call-template name="figure"><xsl:with-param name="name" select="'memory-percent'"/><xsl:with-param name="value" select="memory/percent"/>
        <xsl:with-param name="desc" select="concat('Memory in use, in percent', $of)"/></xsl:call-template>
      <xsl:call-template name="figure"><xsl:with-param name="name" select="'memory-kilobyte'"/><xsl:with-param name="value" select="memory/kilobyte"/>
        <xsl:with-param name="desc" select="concat('Memory in use, in kilobytes', $of)"/></xsl:call-template>
      <xsl:call-template name="figure"><xsl:with-param name="name" select="'swap-percent'"/><xsl:with-param name="value" select="swap/percent"/>
        <xsl:with-param name="desc" select="concat('Swap space in use, in percent', $of)"/></xsl:call-template>
      <xsl:call-template name="figure"><xsl:with-param name="name" select="'swap-kilobyte'"/><xsl:with-param name="value" select="swap/kilobyte"/>
        <xsl:with-param name="desc" select="concat('Swap space in use, in kilobytes', $of)"/></xsl:call-template>
    </xsl:for-each>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'filedescriptors-allocated'"/><xsl:with-param name="value" select="filedescriptors/allocated"/>
      <xsl:with-param name="desc" select="concat('File descriptors allocated on the machine', $of)"/></xsl:call-template>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'filedescriptors-maximum'"/><xsl:with-param name="value" select="filedescriptors/maximum"/>
      <xsl:with-param name="desc" select="concat('Most file descriptors the machine allows', $of)"/></xsl:call-template>
  </xsl:template>

  <!-- check process -->
  <xsl:template match="service[@type = '3']" mode="figures">
    <xsl:param name="of"/>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'pid'"/><xsl:with-param name="value" select="pid"/>
      <xsl:with-param name="desc" select="concat('Process id', $of)"/></xsl:call-template>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'uptime'"/><xsl:with-param name="value" select="uptime"/>
      <xsl:with-param name="desc" select="concat('Seconds since the process started', $of)"/></xsl:call-template>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'threads'"/><xsl:with-param name="value" select="threads"/>
      <xsl:with-param name="desc" select="concat('Threads of the process', $of)"/></xsl:call-template>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'children'"/><xsl:with-param name="value" select="children"/>
      <xsl:with-param name="desc" select="concat('Child processes', $of)"/></xsl:call-template>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'memory-percent'"/><xsl:with-param name="value" select="memory/percent"/>
      <xsl:with-param name="desc" select="concat('Memory of the process, in percent of the machine', $of)"/></xsl:call-template>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'memory-percenttotal'"/><xsl:with-param name="value" select="memory/percenttotal"/>
      <xsl:with-param name="desc" select="concat('Memory of the process and its children, in percent of the machine', $of)"/></xsl:call-template>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'memory-kilobyte'"/><xsl:with-param name="value" select="memory/kilobyte"/>
      <xsl:with-param name="desc" select="concat('Memory of the process, in kilobytes', $of)"/></xsl:call-template>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'memory-kilobytetotal'"/><xsl:with-param name="value" select="memory/kilobytetotal"/>
      <xsl:with-param name="desc" select="concat('Memory of the process and its children, in kilobytes', $of)"/></xsl:call-template>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'cpu-percent'"/><xsl:with-param name="value" select="cpu/percent"/>
      <xsl:with-param name="desc" select="concat('Processor time of the process, in percent', $of)"/></xsl:call-template>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'cpu-percenttotal'"/><xsl:with-param name="value" select="cpu/percenttotal"/>
      <xsl:with-param name="desc" select="concat('Processor time of the process and its children, in percent', $of)"/></xsl:call-template>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'filedescriptors-open'"/><xsl:with-param name="value" select="filedescriptors/open"/>
      <xsl:with-param name="desc" select="concat('Files the process holds open', $of)"/></xsl:call-template>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'filedescriptors-opentotal'"/><xsl:with-param name="value" select="filedescriptors/opentotal"/>
      <xsl:with-param name="desc" select="concat('Files the process and its children hold open', $of)"/></xsl:call-template>
    <xsl:call-template name="io"><xsl:with-param name="generic" select="true()"/><xsl:with-param name="of" select="$of"/></xsl:call-template>
  </xsl:template>

  <!-- check filesystem -->
  <xsl:template match="service[@type = '0']" mode="figures">
    <xsl:param name="of"/>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'block-percent'"/><xsl:with-param name="value" select="block/percent"/>
      <xsl:with-param name="desc" select="concat('Space in use, in percent', $of)"/></xsl:call-template>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'block-usage'"/><xsl:with-param name="value" select="block/usage"/>
      <xsl:with-param name="desc" select="concat('Space in use, in megabytes', $of)"/></xsl:call-template>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'block-total'"/><xsl:with-param name="value" select="block/total"/>
      <xsl:with-param name="desc" select="concat('Size, in megabytes', $of)"/></xsl:call-template>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'inode-percent'"/><xsl:with-param name="value" select="inode/percent"/>
      <xsl:with-param name="desc" select="concat('Inodes in use, in percent', $of)"/></xsl:call-template>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'inode-usage'"/><xsl:with-param name="value" select="inode/usage"/>
      <xsl:with-param name="desc" select="concat('Inodes in use', $of)"/></xsl:call-template>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'inode-total'"/><xsl:with-param name="value" select="inode/total"/>
      <xsl:with-param name="desc" select="concat('Inodes', $of)"/></xsl:call-template>
    <xsl:call-template name="io"><xsl:with-param name="generic" select="false()"/><xsl:with-param name="of" select="$of"/></xsl:call-template>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'servicetime-read'"/><xsl:with-param name="value" select="servicetime/read"/>
      <xsl:with-param name="desc" select="concat('Time of a read operation, in milliseconds', $of)"/></xsl:call-template>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'servicetime-write'"/><xsl:with-param name="value" select="servicetime/write"/>
      <xsl:with-param name="desc" select="concat('Time of a write operation, in milliseconds', $of)"/></xsl:call-template>
  </xsl:template>

  <!-- check file, check directory, check fifo -->
  <xsl:template match="service[@type = '2' or @type = '1' or @type = '6']" mode="figures">
    <xsl:param name="of"/>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'size'"/><xsl:with-param name="value" select="size"/>
      <xsl:with-param name="desc" select="concat('Size, in bytes', $of)"/></xsl:call-template>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'modify'"/><xsl:with-param name="value" select="timestamps/modify"/>
      <xsl:with-param name="desc" select="concat('Time of the last change of the content, in seconds since 1970', $of)"/></xsl:call-template>
  </xsl:template>

  <!-- check host: one component per port test, named host:port -->
  <xsl:template match="service[@type = '4']" mode="figures">
    <xsl:param name="of"/>
    <xsl:for-each select="icmp">
      <xsl:call-template name="figure"><xsl:with-param name="name" select="'icmp-responsetime'"/><xsl:with-param name="value" select="responsetime"/>
        <xsl:with-param name="desc" select="concat('Seconds the ping took, -1 when it failed', $of)"/></xsl:call-template>
    </xsl:for-each>
    <xsl:for-each select="port">
      <xsl:variable name="port" select="concat(hostname, ':', portnumber)"/>
      <object name="{$port}" class="Port">
        <xsl:call-template name="figure"><xsl:with-param name="name" select="'responsetime'"/><xsl:with-param name="value" select="responsetime"/>
          <xsl:with-param name="desc" select="concat('Seconds the test of ', $port, ' (', protocol, ') took, -1 when it failed', $of)"/></xsl:call-template>
      </object>
    </xsl:for-each>
  </xsl:template>

  <!-- check program -->
  <xsl:template match="service[@type = '7']" mode="figures">
    <xsl:param name="of"/>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'program-status'"/><xsl:with-param name="value" select="program/status"/>
      <xsl:with-param name="desc" select="concat('Exit status of the last run', $of)"/></xsl:call-template>
    <xsl:call-template name="figure"><xsl:with-param name="name" select="'program-started'"/><xsl:with-param name="value" select="program/started"/>
      <xsl:with-param name="desc" select="concat('Start of the last run, in seconds since 1970', $of)"/></xsl:call-template>
  </xsl:template>

  <!-- check network -->
  <xsl:template match="service[@type = '8']" mode="figures">
    <xsl:param name="of"/>
    <xsl:for-each select="link">
      <xsl:call-template name="figure"><xsl:with-param name="name" select="'link-state'"/><xsl:with-param name="value" select="state"/>
        <xsl:with-param name="desc" select="concat('1 when the link is up, 0 when down', $of)"/></xsl:call-template>
      <xsl:call-template name="figure"><xsl:with-param name="name" select="'link-speed'"/><xsl:with-param name="value" select="speed"/>
        <xsl:with-param name="desc" select="concat('Speed of the link in bits per second, -1 when unknown', $of)"/></xsl:call-template>
      <xsl:call-template name="traffic"><xsl:with-param name="direction" select="download"/><xsl:with-param name="of" select="$of"/></xsl:call-template>
      <xsl:call-template name="traffic"><xsl:with-param name="direction" select="upload"/><xsl:with-param name="of" select="$of"/></xsl:call-template>
    </xsl:for-each>
  </xsl:template>

  <xsl:template match="service" mode="figures"/>

  <!-- Bytes and operations read and written, as totals (of a process $generic: every byte of
       its reads and writes, and then the bytes that reached the disk). -->
  <xsl:template name="io">
    <xsl:param name="generic"/>
    <xsl:param name="of"/>
    <xsl:for-each select="read | write">
      <xsl:variable name="done" select="concat(translate(substring(local-name(), 1, 1), 'rw', 'RW'), substring(local-name(), 2))"/>
      <xsl:if test="$generic">
        <xsl:call-template name="figure"><xsl:with-param name="name" select="concat(local-name(), '-bytes')"/><xsl:with-param name="value" select="bytesgeneric/total"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="concat($done, ' bytes', $of)"/></xsl:call-template>
      </xsl:if>
      <xsl:call-template name="figure"><xsl:with-param name="name" select="concat(local-name(), '-bytes', substring('-disk', 1, 5 * $generic))"/><xsl:with-param name="value" select="bytes/total"/><xsl:with-param name="grows" select="true()"/>
        <xsl:with-param name="desc" select="concat($done, ' bytes of the disk', $of)"/></xsl:call-template>
      <xsl:call-template name="figure"><xsl:with-param name="name" select="concat(local-name(), '-operations')"/><xsl:with-param name="value" select="operations/total"/><xsl:with-param name="grows" select="true()"/>
        <xsl:with-param name="desc" select="concat($done, ' operations', $of)"/></xsl:call-template>
    </xsl:for-each>
  </xsl:template>

  <!-- Packets, bytes and errors of one direction of a link: per second and in total. -->
  <xsl:template name="traffic">
    <xsl:param name="direction"/>
    <xsl:param name="of"/>
    <xsl:for-each select="$direction">
      <xsl:variable name="way" select="local-name()"/>
      <xsl:variable name="moved" select="concat(substring('received', 1, 8 * ($way = 'download')), substring('sent', 1, 4 * ($way = 'upload')))"/>
      <xsl:for-each select="packets | bytes | errors">
        <xsl:call-template name="figure"><xsl:with-param name="name" select="concat($way, '-', local-name(), '-now')"/><xsl:with-param name="value" select="now"/>
          <xsl:with-param name="desc" select="concat(local-name(), ' ', $moved, ' in the last second', $of)"/></xsl:call-template>
        <xsl:call-template name="figure"><xsl:with-param name="name" select="concat($way, '-', local-name(), '-total')"/><xsl:with-param name="value" select="total"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="concat(local-name(), ' ', $moved, ' in total', $of)"/></xsl:call-template>
      </xsl:for-each>
    </xsl:for-each>
  </xsl:template>

  <!-- The figure $value as the counter $name, when the document holds it. -->
  <xsl:template name="figure">
    <xsl:param name="name"/>
    <xsl:param name="value"/>
    <xsl:param name="desc"/>
    <xsl:param name="grows" select="false()"/>
    <xsl:if test="$value">
      <xsl:call-template name="counter">
        <xsl:with-param name="name" select="$name"/>
        <xsl:with-param name="value" select="$value[1]"/>
        <xsl:with-param name="desc" select="$desc"/>
        <xsl:with-param name="grows" select="$grows"/>
      </xsl:call-template>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
