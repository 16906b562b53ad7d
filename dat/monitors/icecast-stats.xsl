<?xml version="1.0"?>
<!-- Turns Icecast's statistics page (/admin/stats, <icestats>) into a PerformanceMonitor
     document: the server-wide counters in the component Server and one component per mount
     point below Mounts, named by the mount point (such as /live.mp3), so a counter keeps its
     identity while sources come and go. icecast-list.xsl and icecast-data.xsl import it and
     choose descriptions or values. A statistic the page does not hold (a mount point without a
     source lists fewer) is left out of both. The *_connections and total_bytes_* statistics
     only grow and are marked as counters; clients, listeners and sources are the present
     numbers. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" indent="no"/>

  <xsl:include href="monitor-output.xsl"/>

  <xsl:template match="/">
    <PerformanceMonitor>
      <xsl:apply-templates select="icestats"/>
    </PerformanceMonitor>
  </xsl:template>

  <xsl:template match="icestats">
    <object class="Server">
      <xsl:call-template name="statistic"><xsl:with-param name="value" select="clients"/>
        <xsl:with-param name="desc" select="'Clients connected now (listeners, sources, admin and file requests).'"/></xsl:call-template>
      <xsl:call-template name="statistic"><xsl:with-param name="value" select="listeners"/>
        <xsl:with-param name="desc" select="'Listeners connected now, over all mount points.'"/></xsl:call-template>
      <xsl:call-template name="statistic"><xsl:with-param name="value" select="sources"/>
        <xsl:with-param name="desc" select="'Sources connected now.'"/></xsl:call-template>
      <xsl:call-template name="statistic"><xsl:with-param name="value" select="stats"/>
        <xsl:with-param name="desc" select="'Statistics clients connected now.'"/></xsl:call-template>
      <xsl:call-template name="statistic"><xsl:with-param name="value" select="connections"/><xsl:with-param name="grows" select="true()"/>
        <xsl:with-param name="desc" select="'Connections accepted since the server started.'"/></xsl:call-template>
      <xsl:call-template name="statistic"><xsl:with-param name="value" select="client_connections"/><xsl:with-param name="grows" select="true()"/>
        <xsl:with-param name="desc" select="'Client connections since the server started.'"/></xsl:call-template>
      <xsl:call-template name="statistic"><xsl:with-param name="value" select="listener_connections"/><xsl:with-param name="grows" select="true()"/>
        <xsl:with-param name="desc" select="'Listener connections since the server started.'"/></xsl:call-template>
      <xsl:call-template name="statistic"><xsl:with-param name="value" select="file_connections"/><xsl:with-param name="grows" select="true()"/>
        <xsl:with-param name="desc" select="'Requests for files of the web root since the server started.'"/></xsl:call-template>
      <xsl:call-template name="statistic"><xsl:with-param name="value" select="source_client_connections"/><xsl:with-param name="grows" select="true()"/>
        <xsl:with-param name="desc" select="'Sources that connected to the server since it started.'"/></xsl:call-template>
      <xsl:call-template name="statistic"><xsl:with-param name="value" select="source_relay_connections"/><xsl:with-param name="grows" select="true()"/>
        <xsl:with-param name="desc" select="'Relays the server started since it started.'"/></xsl:call-template>
      <xsl:call-template name="statistic"><xsl:with-param name="value" select="source_total_connections"/><xsl:with-param name="grows" select="true()"/>
        <xsl:with-param name="desc" select="'Sources and relays since the server started.'"/></xsl:call-template>
      <xsl:call-template name="statistic"><xsl:with-param name="value" select="stats_connections"/><xsl:with-param name="grows" select="true()"/>
        <xsl:with-param name="desc" select="'Statistics clients since the server started.'"/></xsl:call-template>
    </object>
    <xsl:if test="source">
      <object class="Mounts">
        <xsl:apply-templates select="source"/>
      </object>
    </xsl:if>
  </xsl:template>

  <xsl:template match="source">
    <xsl:variable name="mount">
      <xsl:call-template name="escape-quotes"><xsl:with-param name="text" select="@mount"/></xsl:call-template>
    </xsl:variable>
    <xsl:variable name="of" select="concat(' (mount point ', @mount, ').')"/>
    <object name="{$mount}" class="Mount">
      <xsl:call-template name="statistic"><xsl:with-param name="value" select="listeners"/>
        <xsl:with-param name="desc" select="concat('Listeners connected now', $of)"/></xsl:call-template>
      <xsl:call-template name="statistic"><xsl:with-param name="value" select="listener_peak"/>
        <xsl:with-param name="desc" select="concat('Most listeners at one time since the source connected', $of)"/></xsl:call-template>
      <xsl:call-template name="statistic"><xsl:with-param name="value" select="slow_listeners"/>
        <xsl:with-param name="desc" select="concat('Listeners that fell behind the stream', $of)"/></xsl:call-template>
      <xsl:call-template name="statistic"><xsl:with-param name="value" select="total_bytes_read"/><xsl:with-param name="grows" select="true()"/>
        <xsl:with-param name="desc" select="concat('Bytes read from the source, updated every few seconds', $of)"/></xsl:call-template>
      <xsl:call-template name="statistic"><xsl:with-param name="value" select="total_bytes_sent"/><xsl:with-param name="grows" select="true()"/>
        <xsl:with-param name="desc" select="concat('Bytes sent to listeners, updated every few seconds', $of)"/></xsl:call-template>
    </object>
  </xsl:template>

  <!-- The statistic element $value as a counter named like it, when the page holds it. -->
  <xsl:template name="statistic">
    <xsl:param name="value"/>
    <xsl:param name="desc"/>
    <xsl:param name="grows" select="false()"/>
    <xsl:for-each select="$value[1]">
      <xsl:call-template name="counter">
        <xsl:with-param name="name" select="local-name()"/>
        <xsl:with-param name="value" select="."/>
        <xsl:with-param name="desc" select="$desc"/>
        <xsl:with-param name="grows" select="$grows"/>
      </xsl:call-template>
    </xsl:for-each>
  </xsl:template>
</xsl:stylesheet>
