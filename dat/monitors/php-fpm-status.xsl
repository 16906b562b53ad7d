<?xml version="1.0"?>
<!-- Turns the status page of a PHP-FPM pool in XML with the processes (/status?xml&full) into a
     PerformanceMonitor document: one component named as the pool, with its counters, and under
     Processes one component per process of the pool. php-fpm-list.xsl and php-fpm-data.xsl
     import it and choose descriptions or values; both build the same components with the same
     names.

     A process is named by its place in the page's list ("1", "2", ...), not by its process id:
     FPM replaces processes (pm.max_requests, a dynamic pool's spawning and ending), and a name
     by id would make a chosen counter vanish with its process. The counter pid tells which
     process holds the place now; the requests of a place start again from 0 when a new process
     takes it. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" indent="no"/>

  <xsl:include href="monitor-output.xsl"/>

  <xsl:template match="/">
    <PerformanceMonitor>
      <xsl:apply-templates select="status"/>
    </PerformanceMonitor>
  </xsl:template>

  <xsl:template match="status">
    <xsl:variable name="pool">
      <xsl:call-template name="escape-quotes"><xsl:with-param name="text" select="pool"/></xsl:call-template>
    </xsl:variable>
    <xsl:variable name="of" select="concat(' (pool ', $pool, ')')"/>
    <object name="{$pool}" class="Pool">
      <xsl:call-template name="pool-counter">
        <xsl:with-param name="name" select="'start-since'"/>
        <xsl:with-param name="desc" select="concat('Seconds since the pool started', $of, '.')"/>
      </xsl:call-template>
      <xsl:call-template name="pool-counter">
        <xsl:with-param name="name" select="'accepted-conn'"/>
        <xsl:with-param name="grows" select="true()"/>
        <xsl:with-param name="desc" select="concat('Requests the pool accepted', $of, '.')"/>
      </xsl:call-template>
      <xsl:call-template name="pool-counter">
        <xsl:with-param name="name" select="'listen-queue'"/>
        <xsl:with-param name="desc" select="concat('Requests waiting in the queue for a free process', $of, '.')"/>
      </xsl:call-template>
      <xsl:call-template name="pool-counter">
        <xsl:with-param name="name" select="'max-listen-queue'"/>
        <xsl:with-param name="desc" select="concat('Most requests that waited in the queue at once since the start', $of, '.')"/>
      </xsl:call-template>
      <xsl:call-template name="pool-counter">
        <xsl:with-param name="name" select="'listen-queue-len'"/>
        <xsl:with-param name="desc" select="concat('Size of the queue of waiting connections', $of, '.')"/>
      </xsl:call-template>
      <xsl:call-template name="pool-counter">
        <xsl:with-param name="name" select="'idle-processes'"/>
        <xsl:with-param name="desc" select="concat('Processes waiting for a request', $of, '.')"/>
      </xsl:call-template>
      <xsl:call-template name="pool-counter">
        <xsl:with-param name="name" select="'active-processes'"/>
        <xsl:with-param name="desc" select="concat('Processes serving a request', $of, '.')"/>
      </xsl:call-template>
      <xsl:call-template name="pool-counter">
        <xsl:with-param name="name" select="'total-processes'"/>
        <xsl:with-param name="desc" select="concat('Processes, idle and active', $of, '.')"/>
      </xsl:call-template>
      <xsl:call-template name="pool-counter">
        <xsl:with-param name="name" select="'max-active-processes'"/>
        <xsl:with-param name="desc" select="concat('Most processes active at once since the start', $of, '.')"/>
      </xsl:call-template>
      <xsl:call-template name="pool-counter">
        <xsl:with-param name="name" select="'max-children-reached'"/>
        <xsl:with-param name="grows" select="true()"/>
        <xsl:with-param name="desc" select="concat('Times the process manager wanted more processes than pm.max_children allows', $of, '.')"/>
      </xsl:call-template>
      <xsl:call-template name="pool-counter">
        <xsl:with-param name="name" select="'slow-requests'"/>
        <xsl:with-param name="grows" select="true()"/>
        <xsl:with-param name="desc" select="concat('Requests that ran longer than request_slowlog_timeout', $of, '.')"/>
      </xsl:call-template>
      <xsl:if test="processes/process">
        <object class="Processes">
          <xsl:apply-templates select="processes/process"/>
        </object>
      </xsl:if>
    </object>
  </xsl:template>

  <xsl:template match="process">
    <xsl:variable name="place" select="count(preceding-sibling::process) + 1"/>
    <xsl:variable name="of" select="concat(' of process ', $place, ' of the list (now pid ', pid, ')')"/>
    <object name="{$place}" class="Process">
      <xsl:call-template name="counter">
        <xsl:with-param name="name" select="'pid'"/>
        <xsl:with-param name="value" select="pid"/>
        <xsl:with-param name="desc" select="concat('Process id', $of, '.')"/>
      </xsl:call-template>
      <xsl:call-template name="counter">
        <xsl:with-param name="name" select="'busy'"/>
        <xsl:with-param name="value" select="number(state != 'Idle')"/>
        <xsl:with-param name="desc" select="concat('1 while the process serves a request, 0 while it is idle', $of, '.')"/>
      </xsl:call-template>
      <xsl:call-template name="counter">
        <xsl:with-param name="name" select="'start-since'"/>
        <xsl:with-param name="value" select="start-since"/>
        <xsl:with-param name="desc" select="concat('Seconds since the process started', $of, '.')"/>
      </xsl:call-template>
      <xsl:call-template name="counter">
        <xsl:with-param name="name" select="'requests'"/>
        <xsl:with-param name="grows" select="true()"/>
        <xsl:with-param name="value" select="requests"/>
        <xsl:with-param name="desc" select="concat('Requests served', $of, '.')"/>
      </xsl:call-template>
      <xsl:call-template name="counter">
        <xsl:with-param name="name" select="'request-duration'"/>
        <xsl:with-param name="value" select="request-duration"/>
        <xsl:with-param name="desc" select="concat('Microseconds the current or last request took', $of, '.')"/>
      </xsl:call-template>
      <xsl:call-template name="counter">
        <xsl:with-param name="name" select="'last-request-cpu'"/>
        <xsl:with-param name="value" select="last-request-cpu"/>
        <xsl:with-param name="desc" select="concat('Processor use of the last request in percent', $of, '.')"/>
      </xsl:call-template>
      <xsl:call-template name="counter">
        <xsl:with-param name="name" select="'last-request-memory'"/>
        <xsl:with-param name="value" select="last-request-memory"/>
        <xsl:with-param name="desc" select="concat('Most memory the last request used, in bytes', $of, '.')"/>
      </xsl:call-template>
    </object>
  </xsl:template>

  <!-- The pool's counter $name, as the page names it. -->
  <xsl:template name="pool-counter">
    <xsl:param name="name"/>
    <xsl:param name="desc"/>
    <xsl:param name="grows" select="false()"/>
    <xsl:call-template name="counter">
      <xsl:with-param name="name" select="$name"/>
      <xsl:with-param name="value" select="*[local-name() = $name]"/>
      <xsl:with-param name="desc" select="$desc"/>
      <xsl:with-param name="grows" select="$grows"/>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
