<?xml version="1.0"?>
<!-- Metric list of a PHP-FPM pool's status page: components and counters with descriptions. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="php-fpm-status.xsl"/>
  <xsl:variable name="with-descriptions" select="true()"/>
  <xsl:variable name="with-values" select="false()"/>
</xsl:stylesheet>
