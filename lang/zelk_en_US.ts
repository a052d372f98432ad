<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="en_US">
<context>
    <name>CustomerMainWindow</name>
    <message>
        <source>Qova Network Test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network Test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tests Run</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DNS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Traceroute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ping</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Next Test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Passphrase</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System Code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local IP Address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local MAC Address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gateway IP Address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gateway MAC Address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Show %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Copy System Code to Clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Launch pre-qualification test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Testing...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Quit %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected and ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnected. %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnected, reattempt at %1
Error Code %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Readiness</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2 %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>History</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HistoryCharts</name>
    <message>
        <source>%1: %2 %3 at %4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Charts are not available in this build. The saved report on the Readiness tab shows the same history.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HistoryPanel</name>
    <message>
        <source>24 hours</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>7 days</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>30 days</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the last</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No tests have been stored in this period yet. The charts fill in as the probe runs its tests.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QovaRebrandingDialog</name>
    <message>
        <source>Vesk Rivu has been updated</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p&gt;We&apos;ve rebranded Vesk Rivu to Qova Network Test, read &lt;a href=&quot;%1&quot;&gt;&lt;span style=&quot;text-decoration: underline; color:#0068da;&quot;&gt;this blog post&lt;/span&gt;&lt;/a&gt; to learn more.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Okay</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Readiness</name>
    <message>
        <source>Call quality, sending</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Call quality, receiving</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Call capacity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NAT keepalive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SIP ALG</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name resolution</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Path to the provider</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UDP ping loss</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UDP ping round trip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UDP stream jitter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UDP stream loss</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>loss</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>average</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>maximum</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>sending</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>receiving</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>bandwidth</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>limited by the bandwidth (%1 Mbit/s up, %2 Mbit/s down)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>limited by the router&apos;s NAT bindings (%1 confirmed)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This line cannot carry a call, %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This line carries one call at a time, %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This line carries %1 concurrent calls, %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UDP stream</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UDP ping</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calls will sound good: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calls will sound fair, some users will notice: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calls will sound poor: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is no history at %1: the probe has not stored a result there yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The history %1 cannot be read: permission denied.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The history %1 cannot be read: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it holds no results table</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No %1 result yet: this has not been measured.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DNS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The phones&apos; service record (SRV %1) does not resolve (%2): phones cannot find the service.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No name server answered for %1: name resolution does not work.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2 name servers did not answer (%3): lookups through them are slow or fail.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The names the phones need resolve through every name server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NAT binding timeout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The router keeps idle UDP mappings for at least %1 s: the usual keepalives of 30 s or less hold.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The router forgets idle UDP mappings after %1 s: phones must send keepalives at least every %2 s.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The router forgets idle UDP mappings after %1 s: unless phones send keepalives at least every %2 s, incoming calls will be lost between keepalives.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The path to the provider is clean: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The path to the provider is marginal for voice: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The path to the provider is too lossy or too slow for voice: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The SIP test did not get its messages through: SIP may be blocked on the way to the provider.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A SIP ALG on the router rewrites the call signalling: switch SIP ALG (or &quot;SIP helper&quot;) off on the router.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SIP messages pass the router unaltered: no SIP ALG in the way.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No results in this period</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voice readiness from %1 (results since %2 UTC, %3 in the period)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>measured %1 UTC</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Latest results:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>none in this period</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The local history is not available: the SQLite database driver is missing from this installation. There are no verdicts or charts without it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NAT binding stress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This line carries at least %1 concurrent calls (the test&apos;s limit).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>G.711 with 20 ms packets needs %1 kbit/s per call and direction; %2 % of the smaller of upload and download is used for calls; each call holds two NAT bindings (RTP and RTCP).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No UDP ping to %1 in the last %2 days to go with the UDP stream: no verdict.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MOS %1 (R %2; %3 % loss, %4 ms jitter with %5 % of packets too late for the jitter buffer, %6 ms mouth-to-ear)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ITU-T G.107 E-model for G.711 with packet loss concealment (Ie 0, Bpl %1 from G.113 Appendix I), random loss, echo controlled, %2 ms packets and a fixed %3 ms jitter buffer whose late packets count as lost; medians of the last %4 days per destination.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None of the %1 UDP pings got a reply (100 % loss): calls cannot get through.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its results are not a table as the probe writes it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its results table has other columns than the probe writes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>reading the history %1 took longer than %2 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>reading the history %1 failed: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>more than %1 kinds of results</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>one read would return more than %1 MiB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not measured: the last test could not reach the test server (%1 to %2).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The router forgets idle UDP mappings after %1 s, sooner than any keepalive can refresh them: incoming calls will be lost.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The timeout is the first idle time after which no reply came back (the test stops at 32 s); a keepalive every (timeout - 1) / 2 s keeps the mapping even when one keepalive is lost.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None of the %1 ICMP pings got a reply (100 % loss): the provider cannot be reached.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2 % loss round trip (%3 % each way), %4 ms one way, %5 ms jitter, MOS %6 as for a call</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ICMP ping</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is a link or not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is a symbolic link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it has other hard links</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>measured %1 UTC, destination %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The %1 test was last measured %2 days ago (%3 UTC): too old for a verdict.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ReadinessPanel</name>
    <message>
        <source>Save report…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Web pages (*.html)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot write the report to %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Report saved to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>good</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>fair</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>poor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no data</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Zelk</name>
    <message>
        <source>No client API password has been set for this probe (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
