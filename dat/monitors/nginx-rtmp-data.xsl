<?xml version="1.0"?>
<!-- Metric data of nginx's RTMP statistics page: the same counters with their values. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="nginx-rtmp-stat.xsl"/>
  <xsl:variable name="with-descriptions" select="false()"/>
  <xsl:variable name="with-values" select="true()"/>
</xsl:stylesheet>
