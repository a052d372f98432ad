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
    <message>
        <source>bandwidth</source>
        <translation>Bandbreite</translation>
    </message>
    <message>
        <source>limited by the bandwidth (%1 Mbit/s up, %2 Mbit/s down)</source>
        <translation>begrenzt durch die Bandbreite (%1 Mbit/s hoch, %2 Mbit/s herunter)</translation>
    </message>
    <message>
        <source>limited by the router&apos;s NAT bindings (%1 confirmed)</source>
        <translation>begrenzt durch die NAT-Zuordnungen des Routers (%1 bestätigt)</translation>
    </message>
    <message>
        <source>This line cannot carry a call, %1.</source>
        <translation>Diese Leitung trägt kein Gespräch, %1.</translation>
    </message>
    <message>
        <source>This line carries one call at a time, %1.</source>
        <translation>Diese Leitung trägt ein Gespräch zur Zeit, %1.</translation>
    </message>
    <message>
        <source>This line carries %1 concurrent calls, %2.</source>
        <translation>Diese Leitung trägt %1 gleichzeitige Gespräche, %2.</translation>
    </message>
    <message>
        <source>UDP stream</source>
        <translation>UDP-Stream</translation>
    </message>
    <message>
        <source>UDP ping</source>
        <translation>UDP-Ping</translation>
    </message>
    <message>
        <source>Calls will sound good: %1.</source>
        <translation>Gespräche werden gut klingen: %1.</translation>
    </message>
    <message>
        <source>Calls will sound fair, some users will notice: %1.</source>
        <translation>Gespräche werden ordentlich klingen, manche Nutzer werden es bemerken: %1.</translation>
    </message>
    <message>
        <source>Calls will sound poor: %1.</source>
        <translation>Gespräche werden schlecht klingen: %1.</translation>
    </message>
    <message>
        <source>There is no history at %1: the probe has not stored a result there yet.</source>
        <translation>Unter %1 gibt es keinen Verlauf: die Sonde hat dort noch kein Ergebnis gespeichert.</translation>
    </message>
    <message>
        <source>The history %1 cannot be read: permission denied.</source>
        <translation>Der Verlauf %1 kann nicht gelesen werden: Zugriff verweigert.</translation>
    </message>
    <message>
        <source>The history %1 cannot be read: %2</source>
        <translation>Der Verlauf %1 kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>it holds no results table</source>
        <translation>er enthält keine Ergebnistabelle</translation>
    </message>
    <message>
        <source>No %1 result yet: this has not been measured.</source>
        <translation>Noch kein Ergebnis von %1: das wurde noch nicht gemessen.</translation>
    </message>
    <message>
        <source>DNS</source>
        <translation>DNS</translation>
    </message>
    <message>
        <source>The phones&apos; service record (SRV %1) does not resolve (%2): phones cannot find the service.</source>
        <translation>Der Diensteintrag der Telefone (SRV %1) löst nicht auf (%2): die Telefone finden den Dienst nicht.</translation>
    </message>
    <message>
        <source>No name server answered for %1: name resolution does not work.</source>
        <translation>Kein Nameserver hat für %1 geantwortet: die Namensauflösung funktioniert nicht.</translation>
    </message>
    <message>
        <source>%1 of %2 name servers did not answer (%3): lookups through them are slow or fail.</source>
        <translation>%1 von %2 Nameservern haben nicht geantwortet (%3): Abfragen über sie sind langsam oder schlagen fehl.</translation>
    </message>
    <message>
        <source>The names the phones need resolve through every name server.</source>
        <translation>Die Namen, die die Telefone brauchen, lösen über jeden Nameserver auf.</translation>
    </message>
    <message>
        <source>NAT binding timeout</source>
        <translation>NAT-Bindungs-Timeout</translation>
    </message>
    <message>
        <source>The router keeps idle UDP mappings for at least %1 s: the usual keepalives of 30 s or less hold.</source>
        <translation>Der Router hält ruhende UDP-Zuordnungen mindestens %1 s: die üblichen Keepalives von 30 s oder weniger genügen.</translation>
    </message>
    <message>
        <source>The router forgets idle UDP mappings after %1 s: phones must send keepalives at least every %2 s.</source>
        <translation>Der Router vergisst ruhende UDP-Zuordnungen nach %1 s: Telefone müssen mindestens alle %2 s Keepalives senden.</translation>
    </message>
    <message>
        <source>The router forgets idle UDP mappings after %1 s: unless phones send keepalives at least every %2 s, incoming calls will be lost between keepalives.</source>
        <translation>Der Router vergisst ruhende UDP-Zuordnungen nach %1 s: wenn Telefone nicht mindestens alle %2 s Keepalives senden, gehen eingehende Gespräche zwischen den Keepalives verloren.</translation>
    </message>
    <message>
        <source>The path to the provider is clean: %1.</source>
        <translation>Der Weg zum Anbieter ist einwandfrei: %1.</translation>
    </message>
    <message>
        <source>The path to the provider is marginal for voice: %1.</source>
        <translation>Der Weg zum Anbieter ist für Sprache grenzwertig: %1.</translation>
    </message>
    <message>
        <source>The path to the provider is too lossy or too slow for voice: %1.</source>
        <translation>Der Weg zum Anbieter ist für Sprache zu verlustreich oder zu langsam: %1.</translation>
    </message>
    <message>
        <source>The SIP test did not get its messages through: SIP may be blocked on the way to the provider.</source>
        <translation>Der SIP-Test hat seine Nachrichten nicht durchgebracht: SIP wird auf dem Weg zum Anbieter möglicherweise blockiert.</translation>
    </message>
    <message>
        <source>A SIP ALG on the router rewrites the call signalling: switch SIP ALG (or &quot;SIP helper&quot;) off on the router.</source>
        <translation>Ein SIP ALG auf dem Router schreibt die Rufsignalisierung um: schalten Sie SIP ALG (oder &quot;SIP-Helfer&quot;) auf dem Router ab.</translation>
    </message>
    <message>
        <source>SIP messages pass the router unaltered: no SIP ALG in the way.</source>
        <translation>SIP-Nachrichten passieren den Router unverändert: kein SIP ALG im Weg.</translation>
    </message>
    <message>
        <source>No results in this period</source>
        <translation>Keine Ergebnisse in diesem Zeitraum</translation>
    </message>
    <message>
        <source>Voice readiness from %1 (results since %2 UTC, %3 in the period)</source>
        <translation>Sprachbereitschaft von %1 (Ergebnisse seit %2 UTC, %3 im Zeitraum)</translation>
    </message>
    <message>
        <source>measured %1 UTC</source>
        <translation>gemessen %1 UTC</translation>
    </message>
    <message>
        <source>Latest results:</source>
        <translation>Neueste Ergebnisse:</translation>
    </message>
    <message>
        <source>none in this period</source>
        <translation>keine in diesem Zeitraum</translation>
    </message>
    <message>
        <source>The local history is not available: the SQLite database driver is missing from this installation. There are no verdicts or charts without it.</source>
        <translation>Der lokale Verlauf ist nicht verfügbar: in dieser Installation fehlt der SQLite-Datenbanktreiber. Ohne ihn gibt es keine Bewertungen und Diagramme.</translation>
    </message>
    <message>
        <source>NAT binding stress</source>
        <translation>NAT-Bindungs-Belastung</translation>
    </message>
    <message>
        <source>This line carries at least %1 concurrent calls (the test&apos;s limit).</source>
        <translation>Diese Leitung trägt mindestens %1 gleichzeitige Gespräche (die Grenze des Tests).</translation>
    </message>
    <message>
        <source>G.711 with 20 ms packets needs %1 kbit/s per call and direction; %2 % of the smaller of upload and download is used for calls; each call holds two NAT bindings (RTP and RTCP).</source>
        <translation>G.711 mit 20-ms-Paketen braucht %1 kbit/s je Gespräch und Richtung; %2 % des kleineren Werts von Upload und Download werden für Gespräche genutzt; jedes Gespräch belegt zwei NAT-Zuordnungen (RTP und RTCP).</translation>
    </message>
    <message>
        <source>No UDP ping to %1 in the last %2 days to go with the UDP stream: no verdict.</source>
        <translation>Kein UDP-Ping zu %1 in den letzten %2 Tagen, der zum UDP-Stream passt: keine Bewertung.</translation>
    </message>
    <message>
        <source>MOS %1 (R %2; %3 % loss, %4 ms jitter with %5 % of packets too late for the jitter buffer, %6 ms mouth-to-ear)</source>
        <translation>MOS %1 (R %2; %3 % Verlust, %4 ms Jitter mit %5 % der Pakete zu spät für den Jitter-Puffer, %6 ms Mund-zu-Ohr)</translation>
    </message>
    <message>
        <source>ITU-T G.107 E-model for G.711 with packet loss concealment (Ie 0, Bpl %1 from G.113 Appendix I), random loss, echo controlled, %2 ms packets and a fixed %3 ms jitter buffer whose late packets count as lost; medians of the last %4 days per destination.</source>
        <translation>E-Modell nach ITU-T G.107 für G.711 mit Verschleierung von Paketverlusten (Ie 0, Bpl %1 nach G.113 Anhang I), zufällige Verluste, Echo unterdrückt, %2-ms-Pakete und ein fester Jitter-Puffer von %3 ms, dessen verspätete Pakete als verloren zählen; Mediane der letzten %4 Tage je Ziel.</translation>
    </message>
    <message>
        <source>None of the %1 UDP pings got a reply (100 % loss): calls cannot get through.</source>
        <translation>Keiner der %1 UDP-Pings wurde beantwortet (100 % Verlust): Gespräche kommen nicht durch.</translation>
    </message>
    <message>
        <source>its results are not a table as the probe writes it</source>
        <translation>seine Ergebnisse sind keine Tabelle, wie die Sonde sie schreibt</translation>
    </message>
    <message>
        <source>its results table has other columns than the probe writes</source>
        <translation>seine Ergebnistabelle hat andere Spalten, als die Sonde schreibt</translation>
    </message>
    <message>
        <source>reading the history %1 took longer than %2 s</source>
        <translation>das Lesen des Verlaufs %1 dauerte länger als %2 s</translation>
    </message>
    <message>
        <source>reading the history %1 failed: %2</source>
        <translation>das Lesen des Verlaufs %1 ist gescheitert: %2</translation>
    </message>
    <message>
        <source>more than %1 kinds of results</source>
        <translation>mehr als %1 Arten von Ergebnissen</translation>
    </message>
    <message>
        <source>one read would return more than %1 MiB</source>
        <translation>ein Lesevorgang würde mehr als %1 MiB liefern</translation>
    </message>
    <message>
        <source>Not measured: the last test could not reach the test server (%1 to %2).</source>
        <translation>Nicht gemessen: der letzte Test hat den Testserver nicht erreicht (%1 zu %2).</translation>
    </message>
    <message>
        <source>The router forgets idle UDP mappings after %1 s, sooner than any keepalive can refresh them: incoming calls will be lost.</source>
        <translation>Der Router vergisst ruhende UDP-Zuordnungen nach %1 s, früher als ein Keepalive sie auffrischen kann: eingehende Gespräche gehen verloren.</translation>
    </message>
    <message>
        <source>The timeout is the first idle time after which no reply came back (the test stops at 32 s); a keepalive every (timeout - 1) / 2 s keeps the mapping even when one keepalive is lost.</source>
        <translation>Das Timeout ist die erste Ruhezeit, nach der keine Antwort mehr zurückkam (der Test endet bei 32 s); ein Keepalive alle (Timeout - 1) / 2 s hält die Zuordnung, auch wenn ein Keepalive verloren geht.</translation>
    </message>
    <message>
        <source>None of the %1 ICMP pings got a reply (100 % loss): the provider cannot be reached.</source>
        <translation>Keiner der %1 ICMP-Pings wurde beantwortet (100 % Verlust): der Anbieter ist nicht erreichbar.</translation>
    </message>
    <message>
        <source>%1: %2 % loss round trip (%3 % each way), %4 ms one way, %5 ms jitter, MOS %6 as for a call</source>
        <translation>%1: %2 % Verlust hin und zurück (%3 % je Richtung), %4 ms in eine Richtung, %5 ms Jitter, MOS %6 wie für ein Gespräch</translation>
    </message>
    <message>
        <source>ICMP ping</source>
        <translation>ICMP-Ping</translation>
    </message>
    <message>
        <source>it is a link or not a regular file</source>
        <translation>es ist eine Verknüpfung oder keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>it is a symbolic link</source>
        <translation>es ist ein symbolischer Link</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>es ist keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>it has other hard links</source>
        <translation>es hat weitere harte Links</translation>
    </message>
    <message>
        <source>measured %1 UTC, destination %2</source>
        <translation>gemessen %1 UTC, Ziel %2</translation>
    </message>
    <message>
        <source>The %1 test was last measured %2 days ago (%3 UTC): too old for a verdict.</source>
        <translation>Der Test %1 wurde zuletzt vor %2 Tagen gemessen (%3 UTC): zu alt für eine Bewertung.</translation>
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
    <name>Zelk</name>
    <message>
        <source>Error %1: %2</source>
        <translation>Fehler %1: %2</translation>
    </message>
    <message>
        <source>Error %1</source>
        <translation>Fehler %1</translation>
    </message>
    <message>
        <source>No client API password has been set for this probe (%1).</source>
        <translation>Für diesen Netzwerktest ist kein Client-API-Passwort gesetzt (%1).</translation>
    </message>
    <message>
        <source>Started</source>
        <translation>Gestartet</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
</context>
</TS>
