<?xml version="1.0"?>
<!-- Turns the statistics of the PowerDNS Recursor (/api/v1/servers/localhost/statistics, a JSON
     array of {"name", "type", "value"} read into the XML form of fn:json-to-xml) into a
     PerformanceMonitor document: a chosen set of statistics in the components Queries, Answers
     (by the time they took), Cache, PacketCache, Outgoing, Errors and Process, each counter named
     as the recursor names the statistic. pdns-recursor-list.xsl and pdns-recursor-data.xsl import
     it and choose descriptions or values. A statistic this version of the recursor does not
     publish is left out of both, so list and data stay alike. Statistics that only grow are
     marked as counters; gauges (entries, uptime, memory) are not. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:fn="http://www.w3.org/2005/xpath-functions" exclude-result-prefixes="fn">
  <xsl:output method="xml" indent="no"/>

  <xsl:include href="monitor-output.xsl"/>

  <xsl:key name="statistic" match="fn:map[fn:string[@key = 'type'] = 'StatisticItem']"
           use="fn:string[@key = 'name']"/>

  <xsl:template match="/">
    <PerformanceMonitor>
      <object class="Queries">
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'questions'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Questions received from clients (UDP and TCP).'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'tcp-questions'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Questions received over TCP.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'ipv6-questions'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Questions received over IPv6.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'concurrent-queries'"/>
          <xsl:with-param name="desc" select="'Questions being resolved at this moment.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'qa-latency'"/>
          <xsl:with-param name="desc" select="'Average time from question to answer, in microseconds.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'noerror-answers'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Answers with the code NOERROR.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'nxdomain-answers'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Answers with the code NXDOMAIN (the name does not exist).'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'servfail-answers'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Answers with the code SERVFAIL (the name could not be resolved).'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'dnssec-queries'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Questions that asked for DNSSEC records (DO bit set).'"/></xsl:call-template>
      </object>
      <object class="Answers">
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'answers0-1'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Answers within 1 millisecond.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'answers1-10'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Answers within 1 to 10 milliseconds.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'answers10-100'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Answers within 10 to 100 milliseconds.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'answers100-1000'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Answers within 100 to 1000 milliseconds.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'answers-slow'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Answers after more than 1 second.'"/></xsl:call-template>
      </object>
      <object class="Cache">
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'cache-entries'"/>
          <xsl:with-param name="desc" select="'Entries in the record cache.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'max-cache-entries'"/>
          <xsl:with-param name="desc" select="'Most entries the record cache may hold.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'cache-hits'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Lookups answered from the record cache.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'cache-misses'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Lookups the record cache could not answer.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'negcache-entries'"/>
          <xsl:with-param name="desc" select="'Entries in the negative cache (names and types that do not exist).'"/></xsl:call-template>
      </object>
      <object class="PacketCache">
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'packetcache-entries'"/>
          <xsl:with-param name="desc" select="'Entries in the packet cache.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'max-packetcache-entries'"/>
          <xsl:with-param name="desc" select="'Most entries the packet cache may hold.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'packetcache-hits'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Questions answered from the packet cache.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'packetcache-misses'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Questions the packet cache could not answer.'"/></xsl:call-template>
      </object>
      <object class="Outgoing">
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'all-outqueries'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Queries sent to other servers.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'tcp-outqueries'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Queries sent to other servers over TCP.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'ipv6-outqueries'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Queries sent to other servers over IPv6.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'outgoing-timeouts'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Queries to other servers that timed out.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'throttled-outqueries'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Queries not sent because the server was throttled.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'unreachables'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Times a server could not be reached.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'auth-zone-queries'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Queries answered from a locally served zone.'"/></xsl:call-template>
      </object>
      <object class="Errors">
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'client-parse-errors'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Questions from clients that could not be parsed.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'server-parse-errors'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Answers from other servers that could not be parsed.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'over-capacity-drops'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Questions dropped because the recursor was at capacity.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'policy-drops'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Packets dropped by a policy.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'resource-limits'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Queries that could not be sent for lack of resources.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'spoof-prevents'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Answers dropped as a likely spoofing attempt.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'unexpected-packets'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Answers from other servers to questions never asked.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'too-old-drops'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Questions dropped because they waited too long.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'truncated-drops'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Questions dropped because they arrived truncated.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'udp-in-errors'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'UDP receive errors of the machine.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'udp-recvbuf-errors'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'UDP receive buffer errors of the machine.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'udp-noport-errors'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'UDP packets of the machine that arrived at a port nobody listened on.'"/></xsl:call-template>
      </object>
      <object class="Process">
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'uptime'"/>
          <xsl:with-param name="desc" select="'Seconds since the recursor started.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'user-msec'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Processor time in user mode, in milliseconds.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'sys-msec'"/><xsl:with-param name="grows" select="true()"/>
          <xsl:with-param name="desc" select="'Processor time in system mode, in milliseconds.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'real-memory-usage'"/>
          <xsl:with-param name="desc" select="'Memory in use, in bytes.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'fd-usage'"/>
          <xsl:with-param name="desc" select="'Open file descriptors.'"/></xsl:call-template>
        <xsl:call-template name="statistic"><xsl:with-param name="name" select="'security-status'"/>
          <xsl:with-param name="desc" select="'Security status of the version (0 unknown, 1 no known issue, 2 upgrade recommended, 3 known vulnerable).'"/></xsl:call-template>
      </object>
    </PerformanceMonitor>
  </xsl:template>

  <!-- The statistic $name as a counter, when the recursor publishes it. -->
  <xsl:template name="statistic">
    <xsl:param name="name"/>
    <xsl:param name="desc"/>
    <xsl:param name="grows" select="false()"/>
    <xsl:for-each select="key('statistic', $name)[1]">
      <xsl:call-template name="counter">
        <xsl:with-param name="name" select="$name"/>
        <xsl:with-param name="value" select="fn:string[@key = 'value']"/>
        <xsl:with-param name="desc" select="$desc"/>
        <xsl:with-param name="grows" select="$grows"/>
      </xsl:call-template>
    </xsl:for-each>
  </xsl:template>
</xsl:stylesheet>
