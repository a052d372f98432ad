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
</TS>
