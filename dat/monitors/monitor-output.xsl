<?xml version="1.0"?>
<!-- Templates the shipped monitor types share to write the counters of a PerformanceMonitor
     document. A stylesheet that includes this file builds the list or the data of its type:
     the importing list and data stylesheets override the two variables below, so both passes
     build the same components with the same names. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <!-- Overridden by the importing stylesheet. -->
  <xsl:variable name="with-descriptions" select="true()"/>
  <xsl:variable name="with-values" select="false()"/>

  <!-- One counter; its description (and in the list, type="counter" for a counter that only
       grows) or its value as the importing stylesheet chooses. -->
  <xsl:template name="counter">
    <xsl:param name="name"/>
    <xsl:param name="value"/>
    <xsl:param name="desc"/>
    <xsl:param name="grows" select="false()"/>
    <counter name="{$name}">
      <xsl:if test="$with-descriptions">
        <xsl:if test="$grows"><xsl:attribute name="type">counter</xsl:attribute></xsl:if>
        <xsl:attribute name="desc"><xsl:value-of select="$desc"/></xsl:attribute>
      </xsl:if>
      <xsl:if test="$with-values"><xsl:attribute name="val"><xsl:value-of select="$value"/></xsl:attribute></xsl:if>
    </counter>
  </xsl:template>

  <!-- The text with every quotation mark written as $quot;. -->
  <xsl:template name="escape-quotes">
    <xsl:param name="text"/>
    <xsl:choose>
      <xsl:when test="contains($text, '&quot;')">
        <xsl:value-of select="substring-before($text, '&quot;')"/>
        <xsl:text>$quot;</xsl:text>
        <xsl:call-template name="escape-quotes">
          <xsl:with-param name="text" select="substring-after($text, '&quot;')"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$text"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
