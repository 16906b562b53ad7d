<?xml version="1.0"?>
<!-- Turns the statistics page of nginx's RTMP module (a location with "rtmp_stat all") into a
     PerformanceMonitor document: the server as a whole (component Server), then under
     Applications one component per application, named as the configuration names it, with one
     component per stream, named as its publisher named it. nginx-rtmp-list.xsl and
     nginx-rtmp-data.xsl import it and choose descriptions or values; both build the same
     components with the same names.

     The page names no rtmp server block. Applications of the first block keep their own name;
     those of a later block get " (server N)" after it, N the block's place in the
     configuration, so two blocks with an application of the same name stay apart. Bandwidths
     are the module's own figures in bits per second; bytes and connections only grow. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" indent="no"/>

  <xsl:include href="monitor-output.xsl"/>

  <xsl:template match="/">
    <PerformanceMonitor>
      <xsl:apply-templates select="rtmp"/>
    </PerformanceMonitor>
  </xsl:template>

  <xsl:template match="rtmp">
    <object class="Server">
      <xsl:call-template name="counter">
        <xsl:with-param name="name" select="'uptime'"/>
        <xsl:with-param name="value" select="uptime"/>
        <xsl:with-param name="desc" select="'Seconds since nginx started.'"/>
      </xsl:call-template>
      <xsl:call-template name="counter">
        <xsl:with-param name="name" select="'naccepted'"/>
        <xsl:with-param name="grows" select="true()"/>
        <xsl:with-param name="value" select="naccepted"/>
        <xsl:with-param name="desc" select="'RTMP connections accepted.'"/>
      </xsl:call-template>
      <xsl:call-template name="traffic">
        <xsl:with-param name="of" select="' of all RTMP connections'"/>
      </xsl:call-template>
    </object>
    <xsl:if test="server/application">
      <object class="Applications">
        <xsl:apply-templates select="server/application"/>
      </object>
    </xsl:if>
  </xsl:template>

  <xsl:template match="application">
    <xsl:variable name="block" select="count(../preceding-sibling::server) + 1"/>
    <xsl:variable name="escaped">
      <xsl:call-template name="escape-quotes"><xsl:with-param name="text" select="name"/></xsl:call-template>
    </xsl:variable>
    <xsl:variable name="application">
      <xsl:value-of select="$escaped"/>
      <xsl:if test="$block &gt; 1"><xsl:value-of select="concat(' (server ', $block, ')')"/></xsl:if>
    </xsl:variable>
    <object name="{$application}" class="Application">
      <xsl:for-each select="live/nclients">
        <xsl:call-template name="counter">
          <xsl:with-param name="name" select="'nclients'"/>
          <xsl:with-param name="value" select="."/>
          <xsl:with-param name="desc" select="concat('Clients of the live application ', $application, ', publishers and players.')"/>
        </xsl:call-template>
      </xsl:for-each>
      <xsl:apply-templates select="live/stream">
        <xsl:with-param name="application" select="$application"/>
      </xsl:apply-templates>
    </object>
  </xsl:template>

  <xsl:template match="stream">
    <xsl:param name="application"/>
    <xsl:variable name="stream">
      <xsl:call-template name="escape-quotes"><xsl:with-param name="text" select="name"/></xsl:call-template>
    </xsl:variable>
    <xsl:variable name="of" select="concat(' of the stream ', $stream, ' (application ', $application, ')')"/>
    <object name="{$stream}" class="Stream">
      <xsl:call-template name="counter">
        <xsl:with-param name="name" select="'time'"/>
        <xsl:with-param name="value" select="time"/>
        <xsl:with-param name="desc" select="concat('Milliseconds since the start', $of, '.')"/>
      </xsl:call-template>
      <xsl:call-template name="counter">
        <xsl:with-param name="name" select="'nclients'"/>
        <xsl:with-param name="value" select="nclients"/>
        <xsl:with-param name="desc" select="concat('Clients', $of, ', its publisher and players.')"/>
      </xsl:call-template>
      <xsl:call-template name="counter">
        <xsl:with-param name="name" select="'publishing'"/>
        <xsl:with-param name="value" select="count(publishing)"/>
        <xsl:with-param name="desc" select="concat('1 while a publisher sends', $of, ', 0 otherwise.')"/>
      </xsl:call-template>
      <xsl:call-template name="traffic">
        <xsl:with-param name="of" select="$of"/>
      </xsl:call-template>
      <xsl:call-template name="counter">
        <xsl:with-param name="name" select="'bw_audio'"/>
        <xsl:with-param name="value" select="bw_audio"/>
        <xsl:with-param name="desc" select="concat('Audio bandwidth', $of, ', in bits per second.')"/>
      </xsl:call-template>
      <xsl:call-template name="counter">
        <xsl:with-param name="name" select="'bw_video'"/>
        <xsl:with-param name="value" select="bw_video"/>
        <xsl:with-param name="desc" select="concat('Video bandwidth', $of, ', in bits per second.')"/>
      </xsl:call-template>
    </object>
  </xsl:template>

  <!-- Bandwidth and bytes in and out of the context node (the server or a stream). -->
  <xsl:template name="traffic">
    <xsl:param name="of"/>
    <xsl:call-template name="counter">
      <xsl:with-param name="name" select="'bw_in'"/>
      <xsl:with-param name="value" select="bw_in"/>
      <xsl:with-param name="desc" select="concat('Incoming bandwidth', $of, ', in bits per second.')"/>
    </xsl:call-template>
    <xsl:call-template name="counter">
      <xsl:with-param name="name" select="'bytes_in'"/>
      <xsl:with-param name="grows" select="true()"/>
      <xsl:with-param name="value" select="bytes_in"/>
      <xsl:with-param name="desc" select="concat('Bytes received', $of, '.')"/>
    </xsl:call-template>
    <xsl:call-template name="counter">
      <xsl:with-param name="name" select="'bw_out'"/>
      <xsl:with-param name="value" select="bw_out"/>
      <xsl:with-param name="desc" select="concat('Outgoing bandwidth', $of, ', in bits per second.')"/>
    </xsl:call-template>
    <xsl:call-template name="counter">
      <xsl:with-param name="name" select="'bytes_out'"/>
      <xsl:with-param name="grows" select="true()"/>
      <xsl:with-param name="value" select="bytes_out"/>
      <xsl:with-param name="desc" select="concat('Bytes sent', $of, '.')"/>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
