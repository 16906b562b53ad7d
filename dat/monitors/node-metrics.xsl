<?xml version="1.0"?>
<!-- Turns the metrics of the Prometheus node exporter (/metrics, read as Prometheus text into
     <metrics><family name type help><sample name value><label name>..</label></sample></family>)
     into a PerformanceMonitor document with the components CPU, Load, Memory, Filesystems,
     Disks and Network. node-list.xsl and node-data.xsl import it and choose descriptions or
     values; both build the same components with the same names.

     CPU time stays per processor and mode: the exporter writes values of a million and more
     with an exponent (1.2e+06), which XPath 1.0 cannot add up, so a sum here would turn into NaN
     on a long-running machine. Descriptions are the exporter's help texts with the processor,
     mount point or device they belong to; counters of the family type "counter" are marked as
     counters that only grow. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" indent="no"/>

  <xsl:include href="monitor-output.xsl"/>

  <xsl:key name="cpu-sample" match="family[@name = 'node_cpu_seconds_total']/sample"
           use="label[@name = 'cpu']"/>

  <xsl:template match="/">
    <PerformanceMonitor>
      <xsl:apply-templates select="metrics"/>
    </PerformanceMonitor>
  </xsl:template>

  <xsl:template match="metrics">
    <xsl:variable name="cpu" select="family[@name = 'node_cpu_seconds_total']/sample"/>
    <xsl:if test="$cpu">
      <object class="CPU">
        <xsl:for-each select="$cpu[generate-id() = generate-id(key('cpu-sample', label[@name = 'cpu'])[1])]">
          <xsl:variable name="number" select="label[@name = 'cpu']"/>
          <object name="cpu{$number}" class="Processor">
            <xsl:for-each select="key('cpu-sample', $number)">
              <xsl:call-template name="sample-counter">
                <xsl:with-param name="name" select="label[@name = 'mode']"/>
                <xsl:with-param name="of" select="concat('cpu', $number, ', mode ', label[@name = 'mode'])"/>
              </xsl:call-template>
            </xsl:for-each>
          </object>
        </xsl:for-each>
      </object>
    </xsl:if>

    <xsl:variable name="load" select="family[@name = 'node_load1' or @name = 'node_load5' or @name = 'node_load15']"/>
    <xsl:if test="$load">
      <object class="Load">
        <xsl:for-each select="$load">
          <xsl:call-template name="family-counter">
            <xsl:with-param name="name" select="substring-after(@name, 'node_')"/>
          </xsl:call-template>
        </xsl:for-each>
      </object>
    </xsl:if>

    <xsl:variable name="memory" select="family[starts-with(@name, 'node_memory_')]"/>
    <xsl:if test="$memory">
      <object class="Memory">
        <xsl:for-each select="$memory">
          <xsl:call-template name="family-counter">
            <xsl:with-param name="name" select="substring-after(@name, 'node_memory_')"/>
          </xsl:call-template>
        </xsl:for-each>
      </object>
    </xsl:if>

    <xsl:call-template name="per-label">
      <xsl:with-param name="group" select="'Filesystems'"/>
      <xsl:with-param name="item" select="'Filesystem'"/>
      <xsl:with-param name="label" select="'mountpoint'"/>
      <xsl:with-param name="prefix" select="'node_filesystem_'"/>
      <xsl:with-param name="names" select="' size_bytes free_bytes avail_bytes files files_free '"/>
    </xsl:call-template>
    <xsl:call-template name="per-label">
      <xsl:with-param name="group" select="'Disks'"/>
      <xsl:with-param name="item" select="'Disk'"/>
      <xsl:with-param name="label" select="'device'"/>
      <xsl:with-param name="prefix" select="'node_disk_'"/>
      <xsl:with-param name="names"
                      select="' read_bytes_total written_bytes_total reads_completed_total writes_completed_total io_time_seconds_total io_now '"/>
    </xsl:call-template>
    <xsl:call-template name="per-label">
      <xsl:with-param name="group" select="'Network'"/>
      <xsl:with-param name="item" select="'Interface'"/>
      <xsl:with-param name="label" select="'device'"/>
      <xsl:with-param name="prefix" select="'node_network_'"/>
      <xsl:with-param name="names"
                      select="' receive_bytes_total transmit_bytes_total receive_packets_total transmit_packets_total receive_errs_total transmit_errs_total receive_drop_total transmit_drop_total '"/>
    </xsl:call-template>
  </xsl:template>

  <!-- A component $group with one component $item per value of the label $label (a mount
       point, a device), holding the families $prefix + each of $names (blank-separated, with
       blanks around) that have a sample with that label value. -->
  <xsl:template name="per-label">
    <xsl:param name="group"/>
    <xsl:param name="item"/>
    <xsl:param name="label"/>
    <xsl:param name="prefix"/>
    <xsl:param name="names"/>
    <xsl:variable name="families"
                  select="family[starts-with(@name, $prefix) and contains($names, concat(' ', substring-after(@name, $prefix), ' '))]"/>
    <xsl:if test="$families">
      <object class="{$group}">
        <xsl:for-each select="$families[1]/sample">
          <xsl:variable name="value-of-label" select="string(label[@name = $label])"/>
          <xsl:variable name="escaped">
            <xsl:call-template name="escape-quotes"><xsl:with-param name="text" select="$value-of-label"/></xsl:call-template>
          </xsl:variable>
          <object name="{$escaped}" class="{$item}">
            <xsl:for-each select="$families">
              <xsl:for-each select="sample[label[@name = $label] = $value-of-label][1]">
                <xsl:call-template name="sample-counter">
                  <xsl:with-param name="name" select="substring-after(../@name, $prefix)"/>
                  <xsl:with-param name="of" select="concat($label, ' ', $value-of-label)"/>
                </xsl:call-template>
              </xsl:for-each>
            </xsl:for-each>
          </object>
        </xsl:for-each>
      </object>
    </xsl:if>
  </xsl:template>

  <!-- The only sample of the current family as the counter $name. -->
  <xsl:template name="family-counter">
    <xsl:param name="name"/>
    <xsl:for-each select="sample[1]">
      <xsl:call-template name="sample-counter">
        <xsl:with-param name="name" select="$name"/>
      </xsl:call-template>
    </xsl:for-each>
  </xsl:template>

  <!-- The current sample as the counter $name: the family's help, followed by $of in
       parentheses when given, describes it. -->
  <xsl:template name="sample-counter">
    <xsl:param name="name"/>
    <xsl:param name="of" select="''"/>
    <xsl:variable name="help" select="string(../@help)"/>
    <xsl:variable name="sentence">
      <xsl:choose>
        <xsl:when test="$of = ''"><xsl:value-of select="$help"/></xsl:when>
        <xsl:when test="substring($help, string-length($help)) = '.'">
          <xsl:value-of select="concat(substring($help, 1, string-length($help) - 1), ' (', $of, ').')"/>
        </xsl:when>
        <xsl:otherwise><xsl:value-of select="concat($help, ' (', $of, ').')"/></xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:call-template name="counter">
      <xsl:with-param name="name">
        <xsl:call-template name="escape-quotes"><xsl:with-param name="text" select="$name"/></xsl:call-template>
      </xsl:with-param>
      <xsl:with-param name="value" select="@value"/>
      <xsl:with-param name="desc">
        <xsl:call-template name="escape-quotes"><xsl:with-param name="text" select="$sentence"/></xsl:call-template>
      </xsl:with-param>
      <xsl:with-param name="grows" select="../@type = 'counter'"/>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
