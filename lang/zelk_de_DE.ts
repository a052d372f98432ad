<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CustomerMainWindow</name>
    <message>
        <source>Qova Network Test</source>
        <translation>Qova Network Test</translation>
    </message>
    <message>
        <source>Network Test</source>
        <translation>Netzwerktest</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>Tests Run</source>
        <translation>Durchgeführte Tests</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Unbekannt</translation>
    </message>
    <message>
        <source>DNS</source>
        <translation>DNS</translation>
    </message>
    <message>
        <source>Traceroute</source>
        <translation>Traceroute</translation>
    </message>
    <message>
        <source>Ping</source>
        <translation>Ping</translation>
    </message>
    <message>
        <source>Next Test</source>
        <translation>Nächster Test</translation>
    </message>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
    <message>
        <source>Passphrase</source>
        <translation>Passphrase</translation>
    </message>
    <message>
        <source>System Code</source>
        <translation>Systemcode</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Netzwerk</translation>
    </message>
    <message>
        <source>Local IP Address</source>
        <translation>Lokale IP-Adresse</translation>
    </message>
    <message>
        <source>Local MAC Address</source>
        <translation>Lokale MAC-Adresse</translation>
    </message>
    <message>
        <source>Gateway IP Address</source>
        <translation>Gateway-IP-Adresse</translation>
    </message>
    <message>
        <source>Gateway MAC Address</source>
        <translation>Gateway-MAC-Adresse</translation>
    </message>
    <message>
        <source>&amp;Show %1</source>
        <translation>%1 &amp;anzeigen</translation>
    </message>
    <message>
        <source>&amp;Copy System Code to Clipboard</source>
        <translation>Systemcode in die Zwischenablage &amp;kopieren</translation>
    </message>
    <message>
        <source>&amp;Launch pre-qualification test</source>
        <translation>&amp;Vorqualifizierungstest starten</translation>
    </message>
    <message>
        <source>Testing...</source>
        <translation>Wird getestet...</translation>
    </message>
    <message>
        <source>&amp;Quit %1</source>
        <translation>%1 &amp;beenden</translation>
    </message>
    <message>
        <source>Connected and ready</source>
        <translation>Verbunden und bereit</translation>
    </message>
    <message>
        <source>Disconnected. %1</source>
        <translation>Getrennt. %1</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Deaktiviert</translation>
    </message>
    <message>
        <source>Disconnected, reattempt at %1
Error Code %2</source>
        <translation>Getrennt, neuer Versuch um %1
Fehlercode %2</translation>
    </message>
    <message>
        <source>Readiness</source>
        <translation>Bereitschaft</translation>
    </message>
    <message>
        <source>%1: %2 %3</source>
        <translation>%1: %2 %3</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Verlauf</translation>
    </message>
</context>
<context>
    <name>QovaRebrandingDialog</name>
    <message>
        <source>Vesk Rivu has been updated</source>
        <translation>Vesk Rivu wurde aktualisiert</translation>
    </message>
    <message>
        <source>&lt;p&gt;We&apos;ve rebranded Vesk Rivu to Qova Network Test, read &lt;a href=&quot;%1&quot;&gt;&lt;span style=&quot;text-decoration: underline; color:#0068da;&quot;&gt;this blog post&lt;/span&gt;&lt;/a&gt; to learn more.&lt;/p&gt;</source>
        <translation>&lt;p&gt;Aus Vesk Rivu ist Qova Network Test geworden. Mehr dazu in &lt;a href=&quot;%1&quot;&gt;&lt;span style=&quot;text-decoration: underline; color:#0068da;&quot;&gt;diesem Blogbeitrag&lt;/span&gt;&lt;/a&gt;.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Okay</source>
        <translation>Okay</translation>
    </message>
</context>
<context>
    <name>ReadinessPanel</name>
    <message>
        <source>Save report…</source>
        <translation>Bericht speichern…</translation>
    </message>
    <message>
        <source>Save report</source>
        <translation>Bericht speichern</translation>
    </message>
    <message>
        <source>Web pages (*.html)</source>
        <translation>Webseiten (*.html)</translation>
    </message>
    <message>
        <source>Cannot write the report to %1: %2</source>
        <translation>Der Bericht kann nicht nach %1 geschrieben werden: %2</translation>
    </message>
    <message>
        <source>Report saved to %1</source>
        <translation>Bericht gespeichert unter %1</translation>
    </message>
    <message>
        <source>good</source>
        <translation>gut</translation>
    </message>
    <message>
        <source>fair</source>
        <translation>mäßig</translation>
    </message>
    <message>
        <source>poor</source>
        <translation>schlecht</translation>
    </message>
    <message>
        <source>no data</source>
        <translation>keine Daten</translation>
    </message>
</context>
<context>
    <name>Readiness</name>
    <message>
        <source>Call quality, sending</source>
        <translation>Gesprächsqualität, senden</translation>
    </message>
    <message>
        <source>Call quality, receiving</source>
        <translation>Gesprächsqualität, empfangen</translation>
    </message>
    <message>
        <source>Call capacity</source>
        <translation>Gesprächskapazität</translation>
    </message>
    <message>
        <source>NAT keepalive</source>
        <translation>NAT-Keepalive</translation>
    </message>
    <message>
        <source>SIP ALG</source>
        <translation>SIP ALG</translation>
    </message>
    <message>
        <source>Name resolution</source>
        <translation>Namensauflösung</translation>
    </message>
    <message>
        <source>Path to the provider</source>
        <translation>Weg zum Anbieter</translation>
    </message>
    <message>
        <source>UDP ping loss</source>
        <translation>UDP-Ping-Verlust</translation>
    </message>
    <message>
        <source>UDP ping round trip</source>
        <translation>UDP-Ping-Umlaufzeit</translation>
    </message>
    <message>
        <source>UDP stream jitter</source>
        <translation>UDP-Stream-Jitter</translation>
    </message>
    <message>
        <source>UDP stream loss</source>
        <translation>UDP-Stream-Verlust</translation>
    </message>
    <message>
        <source>loss</source>
        <translation>Verlust</translation>
    </message>
    <message>
        <source>average</source>
        <translation>Mittel</translation>
    </message>
    <message>
        <source>maximum</source>
        <translation>Maximum</translation>
    </message>
    <message>
        <source>sending</source>
        <translation>senden</translation>
    </message>
    <message>
        <source>receiving</source>
        <translation>empfangen</translation>
    </message>
</context>
<context>
    <name>HistoryPanel</name>
    <message>
        <source>24 hours</source>
        <translation>24 Stunden</translation>
    </message>
    <message>
        <source>7 days</source>
        <translation>7 Tage</translation>
    </message>
    <message>
        <source>30 days</source>
        <translation>30 Tage</translation>
    </message>
    <message>
        <source>Show the last</source>
        <translation>Die letzten</translation>
    </message>
    <message>
        <source>No tests have been stored in this period yet. The charts fill in as the probe runs its tests.</source>
        <translation>In diesem Zeitraum wurden noch keine Tests gespeichert. Die Diagramme füllen sich, sobald die Sonde ihre Tests ausführt.</translation>
    </message>
</context>
<context>
    <name>HistoryCharts</name>
    <message>
        <source>%1: %2 %3 at %4</source>
        <translation>%1: %2 %3 um %4</translation>
    </message>
    <message>
        <source>Charts are not available in this build. The saved report on the Readiness tab shows the same history.</source>
        <translation>Diagramme sind in dieser Ausgabe nicht verfügbar. Der gespeicherte Bericht im Reiter Bereitschaft zeigt denselben Verlauf.</translation>
    </message>
</context>
</TS>
