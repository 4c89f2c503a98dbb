<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en_US">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About Tallowmere</source>
        <translation>Über Tallowmere</translation>
    </message>
    <message>
        <source>The information collected here is published for journalists, researchers and law enforcement, and concerns persons suspected of serious crimes.</source>
        <translation>Die hier gesammelten Informationen werden für Journalisten, Forscher und Strafverfolgungsbehörden veröffentlicht und betreffen Personen, die schwerer Straftaten verdächtigt werden.</translation>
    </message>
    <message>
        <source>Tallowmere %1</source>
        <translation>Tallowmere %1</translation>
    </message>
    <message>
        <source>Read more:</source>
        <translation>Weiterlesen:</translation>
    </message>
    <message>
        <source>About the Research Center</source>
        <translation>Über das Forschungszentrum</translation>
    </message>
    <message>
        <source>The legal basis of our work</source>
        <translation>Die rechtliche Grundlage unserer Arbeit</translation>
    </message>
    <message>
        <source>The crimes we research</source>
        <translation>Die Straftaten, die wir untersuchen</translation>
    </message>
    <message>
        <source>How to support us</source>
        <translation>Wie Sie uns unterstützen können</translation>
    </message>
    <message>
        <source>Complaints and requests for removal</source>
        <translation>Beschwerden und Anträge auf Löschung</translation>
    </message>
</context>
<context>
    <name>CriminalDataModel</name>
    <message>
        <source>Photo</source>
        <translation>Foto</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Country</source>
        <translation>Land</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>Telefon</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Beschreibung</translation>
    </message>
    <message>
        <source>Photo could not be loaded</source>
        <translation>Foto konnte nicht geladen werden</translation>
    </message>
    <message>
        <source>No photo</source>
        <translation>Kein Foto</translation>
    </message>
    <message>
        <source>Photo loading</source>
        <translation>Foto wird geladen</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Neu</translation>
    </message>
</context>
<context>
    <name>CriminalDetailsDialog</name>
    <message>
        <source>Suspect Details</source>
        <translation>Angaben zur verdächtigen Person</translation>
    </message>
    <message>
        <source>&amp;Name</source>
        <translation>&amp;Name</translation>
    </message>
    <message>
        <source>&amp;Transliterated Name</source>
        <translation>&amp;Transliterierter Name</translation>
    </message>
    <message>
        <source>&amp;Country</source>
        <translation>&amp;Land</translation>
    </message>
    <message>
        <source>&amp;Address</source>
        <translation>&amp;Adresse</translation>
    </message>
    <message>
        <source>&amp;Phone</source>
        <translation>Tele&amp;fon</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>&amp;Description</source>
        <translation>&amp;Beschreibung</translation>
    </message>
    <message>
        <source>Print…</source>
        <translation>Drucken…</translation>
    </message>
    <message>
        <source>Export as PDF…</source>
        <translation>Als PDF exportieren…</translation>
    </message>
    <message>
        <source>&amp;Print…</source>
        <translation>D&amp;rucken…</translation>
    </message>
    <message>
        <source>Ctrl+P</source>
        <translation>Ctrl+P</translation>
    </message>
    <message>
        <source>Export as &amp;PDF…</source>
        <translation>Als &amp;PDF exportieren…</translation>
    </message>
    <message>
        <source>Photo %1 of %2 could not be loaded</source>
        <translation>Foto %1 von %2 konnte nicht geladen werden</translation>
    </message>
    <message>
        <source>Photo %1 of %2</source>
        <translation>Foto %1 von %2</translation>
    </message>
    <message>
        <source>The previous result (Alt+Left)</source>
        <translation>Das vorige Ergebnis (Alt+Links)</translation>
    </message>
    <message>
        <source>&amp;Previous</source>
        <translation>&amp;Zurück</translation>
    </message>
    <message>
        <source>The next result (Alt+Right)</source>
        <translation>Das nächste Ergebnis (Alt+Rechts)</translation>
    </message>
    <message>
        <source>&amp;Next</source>
        <translation>&amp;Weiter</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>Fotos</translation>
    </message>
</context>
<context>
    <name>DataLoader</name>
    <message>
        <source>The server&apos;s reply was too large (over %1 MiB).</source>
        <translation>Die Antwort des Servers war zu groß (über %1 MiB).</translation>
    </message>
    <message>
        <source>The server did not answer in time.</source>
        <translation>Der Server hat nicht rechtzeitig geantwortet.</translation>
    </message>
    <message>
        <source>The server&apos;s certificate was refused.</source>
        <translation>Das Zertifikat des Servers wurde abgelehnt.</translation>
    </message>
</context>
<context>
    <name>DesktopNotifier</name>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
</context>
<context>
    <name>DossierExport</name>
    <message>
        <source>&amp;Abort</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>Dossier</source>
        <translation>Dossier</translation>
    </message>
    <message>
        <source>Export as PDF</source>
        <translation>Als PDF exportieren</translation>
    </message>
    <message>
        <source>PDF files (*.pdf)</source>
        <translation>PDF-Dateien (*.pdf)</translation>
    </message>
    <message>
        <source>Writing the PDF file…</source>
        <translation>Die PDF-Datei wird geschrieben…</translation>
    </message>
    <message>
        <source>Export Failed</source>
        <translation>Export fehlgeschlagen</translation>
    </message>
    <message>
        <source>The file %1 could not be written: %2</source>
        <translation>Die Datei %1 konnte nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>Print Dossier</source>
        <translation>Dossier drucken</translation>
    </message>
    <message>
        <source>Printing…</source>
        <translation>Wird gedruckt…</translation>
    </message>
    <message>
        <source>Printing Failed</source>
        <translation>Drucken fehlgeschlagen</translation>
    </message>
    <message>
        <source>The dossier could not be printed.</source>
        <translation>Das Dossier konnte nicht gedruckt werden.</translation>
    </message>
    <message>
        <source>Printing is not available: %1</source>
        <translation>Drucken ist nicht möglich: %1</translation>
    </message>
</context>
<context>
    <name>DossierWriter</name>
    <message>
        <source>Country</source>
        <translation>Land</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>Telefon</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Beschreibung</translation>
    </message>
    <message>
        <source>Web page:</source>
        <translation>Webseite:</translation>
    </message>
    <message>
        <source>Photo could not be loaded</source>
        <translation>Foto konnte nicht geladen werden</translation>
    </message>
    <message>
        <source>Printed %1</source>
        <translation>Gedruckt am %1</translation>
    </message>
    <message>
        <source>page %1 / %2</source>
        <translation>Seite %1 / %2</translation>
    </message>
    <message>
        <source>dossier</source>
        <translation>dossier</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Tallowmere</source>
        <translation>Tallowmere</translation>
    </message>
    <message>
        <source>Surname, &amp;Name</source>
        <translation>&amp;Nachname, Vorname</translation>
    </message>
    <message>
        <source>&amp;Country</source>
        <translation>&amp;Land</translation>
    </message>
    <message>
        <source>Add&amp;ress</source>
        <translation>A&amp;dresse</translation>
    </message>
    <message>
        <source>P&amp;hone</source>
        <translation>Tele&amp;fon</translation>
    </message>
    <message>
        <source>&amp;Description</source>
        <translation>&amp;Beschreibung</translation>
    </message>
    <message>
        <source>Ser&amp;ver</source>
        <translation>Ser&amp;ver</translation>
    </message>
    <message>
        <source>&amp;Search</source>
        <translation>&amp;Suchen</translation>
    </message>
    <message>
        <source>&amp;Tallowmere</source>
        <translation>&amp;Tallowmere</translation>
    </message>
    <message>
        <source>&amp;Language</source>
        <translation>S&amp;prache</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>Übe&amp;r</translation>
    </message>
    <message>
        <source>About &amp;Qt...</source>
        <translation>Über &amp;Qt...</translation>
    </message>
    <message>
        <source>About &amp;Tallowmere...</source>
        <translation>Über &amp;Tallowmere...</translation>
    </message>
    <message>
        <source>&amp;Settings...</source>
        <translation>&amp;Einstellungen...</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Report a Criminal...</source>
        <translation>Straftäter &amp;melden...</translation>
    </message>
    <message>
        <source>S&amp;end a Complaint...</source>
        <translation>Beschwerde e&amp;inreichen...</translation>
    </message>
    <message>
        <source>&amp;Update Tallowmere...</source>
        <translation>Tallowmere &amp;aktualisieren...</translation>
    </message>
    <message>
        <source>Update Tallowmere</source>
        <translation>Tallowmere aktualisieren</translation>
    </message>
    <message>
        <source>Operation Failed</source>
        <translation>Vorgang fehlgeschlagen</translation>
    </message>
    <message>
        <source>No results found</source>
        <translation>Keine Ergebnisse gefunden</translation>
    </message>
    <message>
        <source>Checking API servers…</source>
        <translation>API-Server werden geprüft…</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>DNS lookup failed: %1</source>
        <translation>DNS-Abfrage fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Clear Search &amp;History</source>
        <translation>Suchverlauf &amp;löschen</translation>
    </message>
    <message>
        <source>(any country)</source>
        <translation>(beliebiges Land)</translation>
    </message>
    <message>
        <source>Ukraine</source>
        <translation>Ukraine</translation>
    </message>
    <message>
        <source>Russia</source>
        <translation>Russland</translation>
    </message>
    <message>
        <source>Austria</source>
        <translation>Österreich</translation>
    </message>
    <message>
        <source>Azerbaijan</source>
        <translation>Aserbaidschan</translation>
    </message>
    <message>
        <source>Armenia</source>
        <translation>Armenien</translation>
    </message>
    <message>
        <source>Belarus</source>
        <translation>Belarus</translation>
    </message>
    <message>
        <source>Brazil</source>
        <translation>Brasilien</translation>
    </message>
    <message>
        <source>United Kingdom</source>
        <translation>Vereinigtes Königreich</translation>
    </message>
    <message>
        <source>Germany</source>
        <translation>Deutschland</translation>
    </message>
    <message>
        <source>Greece</source>
        <translation>Griechenland</translation>
    </message>
    <message>
        <source>Georgia</source>
        <translation>Georgien</translation>
    </message>
    <message>
        <source>Israel</source>
        <translation>Israel</translation>
    </message>
    <message>
        <source>Spain</source>
        <translation>Spanien</translation>
    </message>
    <message>
        <source>Italy</source>
        <translation>Italien</translation>
    </message>
    <message>
        <source>Kazakhstan</source>
        <translation>Kasachstan</translation>
    </message>
    <message>
        <source>China</source>
        <translation>China</translation>
    </message>
    <message>
        <source>Kyrgyzstan</source>
        <translation>Kirgisistan</translation>
    </message>
    <message>
        <source>Latvia</source>
        <translation>Lettland</translation>
    </message>
    <message>
        <source>Moldova</source>
        <translation>Moldau</translation>
    </message>
    <message>
        <source>Serbia</source>
        <translation>Serbien</translation>
    </message>
    <message>
        <source>Slovakia</source>
        <translation>Slowakei</translation>
    </message>
    <message>
        <source>United States</source>
        <translation>Vereinigte Staaten</translation>
    </message>
    <message>
        <source>Tajikistan</source>
        <translation>Tadschikistan</translation>
    </message>
    <message>
        <source>Turkmenistan</source>
        <translation>Turkmenistan</translation>
    </message>
    <message>
        <source>Uzbekistan</source>
        <translation>Usbekistan</translation>
    </message>
    <message>
        <source>Finland</source>
        <translation>Finnland</translation>
    </message>
    <message>
        <source>France</source>
        <translation>Frankreich</translation>
    </message>
    <message>
        <source>Czechia</source>
        <translation>Tschechien</translation>
    </message>
    <message>
        <source>Estonia</source>
        <translation>Estland</translation>
    </message>
    <message>
        <source>Japan</source>
        <translation>Japan</translation>
    </message>
    <message>
        <source>The certificate of %1 cannot be trusted:

%2

Do you wish to continue?</source>
        <translation>Dem Zertifikat von %1 kann nicht vertraut werden:

%2

Möchten Sie trotzdem fortfahren?</translation>
    </message>
    <message>
        <source>&amp;Retry</source>
        <translation>&amp;Wiederholen</translation>
    </message>
    <message>
        <source>%1

Request: %2</source>
        <translation>%1

Anfrage: %2</translation>
    </message>
    <message>
        <source>The server refused the search.</source>
        <translation>Der Server hat die Suche abgelehnt.</translation>
    </message>
    <message>
        <source>The server refused the search: %1</source>
        <translation>Der Server hat die Suche abgelehnt: %1</translation>
    </message>
    <message>
        <source>The server failed to answer the search; try again later.</source>
        <translation>Der Server konnte die Suche nicht beantworten; versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>The server was not found; check the server name and your network connection.</source>
        <translation>Der Server wurde nicht gefunden; prüfen Sie den Servernamen und Ihre Netzwerkverbindung.</translation>
    </message>
    <message>
        <source>The server did not answer in time; try again later.</source>
        <translation>Der Server hat nicht rechtzeitig geantwortet; versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>The server&apos;s certificate was refused, so no connection was made.</source>
        <translation>Das Zertifikat des Servers wurde abgelehnt, daher wurde keine Verbindung hergestellt.</translation>
    </message>
    <message>
        <source>The proxy server could not be used; check the proxy settings.</source>
        <translation>Der Proxy-Server konnte nicht verwendet werden; prüfen Sie die Proxy-Einstellungen.</translation>
    </message>
    <message>
        <source>The server&apos;s reply could not be read.</source>
        <translation>Die Antwort des Servers konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The server could not be reached; check your network connection.</source>
        <translation>Der Server ist nicht erreichbar; prüfen Sie Ihre Netzwerkverbindung.</translation>
    </message>
    <message>
        <source>Untrusted Certificate</source>
        <translation>Nicht vertrauenswürdiges Zertifikat</translation>
    </message>
    <message>
        <source>SHA-256 fingerprint: %1</source>
        <translation>SHA-256-Fingerabdruck: %1</translation>
    </message>
    <message>
        <source>Valid from %1 to %2</source>
        <translation>Gültig von %1 bis %2</translation>
    </message>
    <message>
        <source>Subject: %1</source>
        <translation>Inhaber: %1</translation>
    </message>
    <message>
        <source>Issuer: %1</source>
        <translation>Aussteller: %1</translation>
    </message>
    <message>
        <source>Server: %1</source>
        <translation>Server: %1</translation>
    </message>
    <message>
        <source>(%1 more)</source>
        <translation>(%1 weitere)</translation>
    </message>
    <message>
        <source>(further certificates: %1)</source>
        <translation>(weitere Zertifikate: %1)</translation>
    </message>
    <message>
        <source>Clear %1</source>
        <translation>%1 leeren</translation>
    </message>
    <message>
        <source>&amp;Watched Searches…</source>
        <translation>Beobachtete S&amp;uchen…</translation>
    </message>
    <message>
        <source>Ctrl+Shift+W</source>
        <translation>Ctrl+Shift+W</translation>
    </message>
</context>
<context>
    <name>PhotoViewDialog</name>
    <message>
        <source>Photos</source>
        <translation>Fotos</translation>
    </message>
    <message>
        <source>Previous image</source>
        <translation>Vorheriges Bild</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>Next image</source>
        <translation>Nächstes Bild</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>&amp;Save Photo…</source>
        <translation>Foto &amp;speichern…</translation>
    </message>
    <message>
        <source>Photos – %1 / %2</source>
        <translation>Fotos – %1 / %2</translation>
    </message>
    <message>
        <source>The photo could not be loaded.</source>
        <translation>Das Foto konnte nicht geladen werden.</translation>
    </message>
    <message>
        <source>Loading the photo…</source>
        <translation>Das Foto wird geladen…</translation>
    </message>
    <message>
        <source>Save Photo</source>
        <translation>Foto speichern</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>The photo could not be saved.</source>
        <translation>Das Foto konnte nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>&amp;Copy Photo</source>
        <translation>Foto &amp;kopieren</translation>
    </message>
    <message>
        <source>No photo</source>
        <translation>Kein Foto</translation>
    </message>
    <message>
        <source>Photo %1 of %2</source>
        <translation>Foto %1 von %2</translation>
    </message>
    <message>
        <source>%1, photo %2 of %3</source>
        <translation>%1, Foto %2 von %3</translation>
    </message>
</context>
<context>
    <name>ProgressDialog</name>
    <message>
        <source>Search in Progress...</source>
        <translation>Suche läuft...</translation>
    </message>
</context>
<context>
    <name>ResultDialog</name>
    <message>
        <source>Search Results</source>
        <translation>Suchergebnisse</translation>
    </message>
    <message>
        <source>Failed to fetch data: %1</source>
        <translation>Daten konnten nicht abgerufen werden: %1</translation>
    </message>
    <message>
        <source>Loading more data…</source>
        <translation>Weitere Daten werden geladen…</translation>
    </message>
    <message>
        <source>Filter loaded results</source>
        <translation>Geladene Ergebnisse filtern</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>Ctrl+C</source>
        <translation>Ctrl+C</translation>
    </message>
    <message>
        <source>Open &amp;Details</source>
        <translation>&amp;Details öffnen</translation>
    </message>
    <message>
        <source>Open Web &amp;Page</source>
        <translation>&amp;Webseite öffnen</translation>
    </message>
    <message>
        <source>Copy &amp;Link</source>
        <translation>&amp;Link kopieren</translation>
    </message>
    <message>
        <source>&amp;Export…</source>
        <translation>&amp;Exportieren…</translation>
    </message>
    <message>
        <source>Ctrl+E</source>
        <translation>Ctrl+E</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>S&amp;chließen</translation>
    </message>
    <message>
        <source>Ctrl+W</source>
        <translation>Ctrl+W</translation>
    </message>
    <message>
        <source>%1 — %2 hits</source>
        <translation>%1 — %2 Treffer</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Exportieren</translation>
    </message>
    <message>
        <source>%1 of %2 results are loaded. Export these, or fetch all results first?</source>
        <translation>%1 von %2 Ergebnissen sind geladen. Nur diese exportieren oder zuerst alle Ergebnisse abrufen?</translation>
    </message>
    <message>
        <source>&amp;All Results</source>
        <translation>&amp;Alle Ergebnisse</translation>
    </message>
    <message>
        <source>&amp;Loaded Results</source>
        <translation>&amp;Geladene Ergebnisse</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV-Dateien (*.csv)</translation>
    </message>
    <message>
        <source>JSON files (*.json)</source>
        <translation>JSON-Dateien (*.json)</translation>
    </message>
    <message>
        <source>Export Results</source>
        <translation>Ergebnisse exportieren</translation>
    </message>
    <message>
        <source>Fetching all results…</source>
        <translation>Alle Ergebnisse werden abgerufen…</translation>
    </message>
    <message>
        <source>&amp;Abort</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
    <message>
        <source>Export Failed</source>
        <translation>Export fehlgeschlagen</translation>
    </message>
    <message>
        <source>Not all results could be fetched, so no file was written: %1</source>
        <translation>Nicht alle Ergebnisse konnten abgerufen werden, daher wurde keine Datei geschrieben: %1</translation>
    </message>
    <message>
        <source>Export aborted: no file was written.</source>
        <translation>Export abgebrochen: Es wurde keine Datei geschrieben.</translation>
    </message>
    <message>
        <source>%1 results exported.</source>
        <translation>%1 Ergebnisse exportiert.</translation>
    </message>
    <message>
        <source>The file %1 could not be written: %2</source>
        <translation>Die Datei %1 konnte nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>&amp;Retry Loading</source>
        <translation>Laden &amp;wiederholen</translation>
    </message>
    <message>
        <source>&amp;Print…</source>
        <translation>D&amp;rucken…</translation>
    </message>
    <message>
        <source>Ctrl+P</source>
        <translation>Ctrl+P</translation>
    </message>
    <message>
        <source>Export as &amp;PDF…</source>
        <translation>Als &amp;PDF exportieren…</translation>
    </message>
    <message>
        <source>&amp;Filter:</source>
        <translation>&amp;Filter:</translation>
    </message>
    <message>
        <source>Search results</source>
        <translation>Suchergebnisse</translation>
    </message>
    <message>
        <source>Clear %1</source>
        <translation>%1 leeren</translation>
    </message>
    <message>
        <source>Load &amp;All</source>
        <translation>&amp;Alle laden</translation>
    </message>
    <message>
        <source>Fetch the results not loaded yet, so that sorting, filtering and export take them in</source>
        <translation>Die noch nicht geladenen Ergebnisse abrufen, damit Sortieren, Filtern und Export sie einbeziehen</translation>
    </message>
    <message>
        <source>%1 hits, %2 loaded, %3 match</source>
        <translation>%1 Treffer, %2 geladen, %3 passen</translation>
    </message>
    <message>
        <source>%1 hits, %2 loaded</source>
        <translation>%1 Treffer, %2 geladen</translation>
    </message>
    <message>
        <source>%1 hits, %2 match</source>
        <translation>%1 Treffer, %2 passen</translation>
    </message>
    <message>
        <source>%1 hits</source>
        <translation>%1 Treffer</translation>
    </message>
    <message>
        <source>All %1 results are loaded.</source>
        <translation>Alle %1 Ergebnisse sind geladen.</translation>
    </message>
    <message>
        <source>Load All</source>
        <translation>Alle laden</translation>
    </message>
    <message>
        <source>This search has %1 results. Fetching all of them takes a while and much memory. Fetch them all?</source>
        <translation>Diese Suche hat %1 Ergebnisse. Alle abzurufen dauert eine Weile und braucht viel Speicher. Alle abrufen?</translation>
    </message>
    <message>
        <source>&amp;Fetch All</source>
        <translation>Alle &amp;abrufen</translation>
    </message>
    <message>
        <source>Not all results could be fetched: %1</source>
        <translation>Nicht alle Ergebnisse konnten abgerufen werden: %1</translation>
    </message>
    <message>
        <source>&amp;Watch This Search</source>
        <translation>Diese Suche &amp;beobachten</translation>
    </message>
    <message>
        <source>Only &amp;new</source>
        <translation>Nur &amp;neue</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Transliterated Name</source>
        <translation>Transliterierter Name</translation>
    </message>
    <message>
        <source>Country</source>
        <translation>Land</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>Telefon</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Beschreibung</translation>
    </message>
    <message>
        <source>Web Page</source>
        <translation>Webseite</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>Fotos</translation>
    </message>
    <message>
        <source>%1 results are selected and %2 of %3 are loaded. Which results do you want to export?</source>
        <translation>%1 Ergebnisse sind ausgewählt und %2 von %3 geladen. Welche Ergebnisse möchten Sie exportieren?</translation>
    </message>
    <message>
        <source>%1 of %2 results are selected. Export only these, or all results?</source>
        <translation>%1 von %2 Ergebnissen sind ausgewählt. Nur diese exportieren oder alle Ergebnisse?</translation>
    </message>
    <message>
        <source>&amp;Selected Rows</source>
        <translation>Ausgewählte &amp;Zeilen</translation>
    </message>
</context>
<context>
    <name>SafeLinks</name>
    <message>
        <source>Link Not Opened</source>
        <translation>Link nicht geöffnet</translation>
    </message>
    <message>
        <source>No program on this computer opens this address:

%1

Copy it to use it elsewhere.</source>
        <translation>Kein Programm auf diesem Computer öffnet diese Adresse:

%1

Kopieren Sie sie, um sie anderswo zu verwenden.</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
</context>
<context>
    <name>SearchWatcher</name>
    <message>
        <source>Watched Searches</source>
        <translation>Beobachtete Suchen</translation>
    </message>
    <message>
        <source>The watch list %1 was damaged and could not be read. It was moved to %2, and a new, empty watch list was started.</source>
        <translation>Die Beobachtungsliste %1 war beschädigt und konnte nicht gelesen werden. Sie wurde nach %2 verschoben, und eine neue, leere Beobachtungsliste wurde angelegt.</translation>
    </message>
    <message>
        <source>The watch list %1 cannot be used in this run, so searches cannot be watched.</source>
        <translation>Die Beobachtungsliste %1 kann in dieser Sitzung nicht verwendet werden, daher können keine Suchen beobachtet werden.</translation>
    </message>
    <message>
        <source>1 new hit for %1</source>
        <translation>1 neuer Treffer für %1</translation>
    </message>
    <message numerus="yes">
        <source>%n new hits for %1</source>
        <translation>
            <numerusform>%n neuer Treffer für %1</numerusform>
            <numerusform>%n neue Treffer für %1</numerusform>
        </translation>
    </message>
    <message>
        <source>This search has %1 hits; a check reads only the first %2 of them, so only new hits among those are found.</source>
        <translation>Diese Suche hat %1 Treffer; eine Prüfung liest nur die ersten %2 davon, daher werden nur neue Treffer unter diesen gefunden.</translation>
    </message>
    <message>
        <source>The search could not be saved: %1</source>
        <translation>Die Suche konnte nicht gespeichert werden: %1</translation>
    </message>
    <message>
        <source>“%1” is watched now.</source>
        <translation>„%1“ wird jetzt beobachtet.</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>&amp;Proxy</source>
        <translation>&amp;Proxy</translation>
    </message>
    <message>
        <source>&amp;Use Proxy</source>
        <translation>Proxy &amp;verwenden</translation>
    </message>
    <message>
        <source>Proxy &amp;Type</source>
        <translation>Proxy-&amp;Typ</translation>
    </message>
    <message>
        <source>HTTP</source>
        <translation>HTTP</translation>
    </message>
    <message>
        <source>SOCKS5</source>
        <translation>SOCKS5</translation>
    </message>
    <message>
        <source>Proxy &amp;Address</source>
        <translation>Proxy-&amp;Adresse</translation>
    </message>
    <message>
        <source>Proxy P&amp;ort</source>
        <translation>Proxy-P&amp;ort</translation>
    </message>
    <message>
        <source>Proxy Pass&amp;word</source>
        <translation>Proxy-Pass&amp;wort</translation>
    </message>
    <message>
        <source>&amp;Caching</source>
        <translation>&amp;Zwischenspeicher</translation>
    </message>
    <message>
        <source>Use &amp;Offline Cache</source>
        <translation>O&amp;ffline-Zwischenspeicher verwenden</translation>
    </message>
    <message>
        <source>Cache &amp;Directory</source>
        <translation>Ve&amp;rzeichnis</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>&amp;Durchsuchen...</translation>
    </message>
    <message>
        <source>Cache &amp;Size</source>
        <translation>&amp;Größe</translation>
    </message>
    <message>
        <source> MiB</source>
        <translation> MiB</translation>
    </message>
    <message>
        <source>The credential store cannot be used: %1</source>
        <translation>Der Anmeldedatenspeicher kann nicht benutzt werden: %1</translation>
    </message>
    <message>
        <source>The credential store did not answer.</source>
        <translation>Der Anmeldedatenspeicher hat nicht geantwortet.</translation>
    </message>
    <message>
        <source>Network t&amp;ime-out</source>
        <translation>&amp;Netzwerk-Zeitlimit</translation>
    </message>
    <message>
        <source>Seconds without an answer before a transfer is given up; 0 waits for ever</source>
        <translation>Sekunden ohne Antwort, nach denen eine Übertragung aufgegeben wird; 0 wartet unbegrenzt</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keins</translation>
    </message>
    <message>
        <source> s</source>
        <translation> s</translation>
    </message>
    <message>
        <source>Proxy User&amp;name</source>
        <translation>Proxy-&amp;Benutzername</translation>
    </message>
    <message>
        <source>P&amp;refer cached data</source>
        <translation>Zwischengespeicherte Daten bevorz&amp;ugen</translation>
    </message>
    <message>
        <source>Settings pages</source>
        <translation>Einstellungsseiten</translation>
    </message>
    <message>
        <source>Enter the proxy&apos;s address, or switch Use Proxy off.</source>
        <translation>Geben Sie die Adresse des Proxys ein oder schalten Sie „Proxy verwenden“ aus.</translation>
    </message>
    <message>
        <source>Enter the proxy&apos;s port, a number from 1 to 65535.</source>
        <translation>Geben Sie den Port des Proxys ein, eine Zahl von 1 bis 65535.</translation>
    </message>
    <message>
        <source>The proxy password could not be saved in the credential store: %1
It is used until Tallowmere ends; OK keeps it so.</source>
        <translation>Das Proxy-Passwort konnte nicht im Anmeldedatenspeicher gesichert werden: %1
Es wird verwendet, bis Tallowmere beendet wird; OK behält es so bei.</translation>
    </message>
    <message>
        <source>Watc&amp;h</source>
        <translation>Beobac&amp;hten</translation>
    </message>
    <message>
        <source>Check watched searches &amp;every</source>
        <translation>Beobachtete Suchen prüfen a&amp;lle</translation>
    </message>
    <message>
        <source>Minutes between checks of the watched searches; they are also checked at every start. Never: only at start and when asked.</source>
        <translation>Minuten zwischen den Prüfungen der beobachteten Suchen; sie werden auch bei jedem Start geprüft. Nie: nur beim Start und auf Anforderung.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nie</translation>
    </message>
    <message>
        <source> min</source>
        <translation> Min.</translation>
    </message>
</context>
<context>
    <name>WatchChecker</name>
    <message>
        <source>HTTP %1: %2</source>
        <translation>HTTP %1: %2</translation>
    </message>
</context>
<context>
    <name>WatchListDialog</name>
    <message>
        <source>Watched Searches</source>
        <translation>Beobachtete Suchen</translation>
    </message>
    <message>
        <source>&amp;Watched searches</source>
        <translation>&amp;Beobachtete Suchen</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>Ö&amp;ffnen</translation>
    </message>
    <message>
        <source>&amp;Rename…</source>
        <translation>&amp;Umbenennen…</translation>
    </message>
    <message>
        <source>Re&amp;move</source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <source>&amp;Check Now</source>
        <translation>&amp;Jetzt prüfen</translation>
    </message>
    <message>
        <source>E&amp;xport…</source>
        <translation>E&amp;xportieren…</translation>
    </message>
    <message>
        <source>&amp;Import…</source>
        <translation>&amp;Importieren…</translation>
    </message>
    <message>
        <source>The file is larger than %1 MiB.</source>
        <translation>Die Datei ist größer als %1 MiB.</translation>
    </message>
    <message>
        <source>The file is not a watch list.</source>
        <translation>Die Datei ist keine Beobachtungsliste.</translation>
    </message>
    <message>
        <source>The watch list is of a format this version does not read.</source>
        <translation>Die Beobachtungsliste hat ein Format, das diese Version nicht liest.</translation>
    </message>
    <message>
        <source>The file holds more than %1 searches.</source>
        <translation>Die Datei enthält mehr als %1 Suchen.</translation>
    </message>
    <message>
        <source>Search %1 of the file is not a valid watched search.</source>
        <translation>Suche %1 der Datei ist keine gültige beobachtete Suche.</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Query</source>
        <translation>Suchanfrage</translation>
    </message>
    <message>
        <source>Last checked</source>
        <translation>Zuletzt geprüft</translation>
    </message>
    <message>
        <source>Hits</source>
        <translation>Treffer</translation>
    </message>
    <message>
        <source>New hits</source>
        <translation>Neue Treffer</translation>
    </message>
    <message>
        <source>Watched searches</source>
        <translation>Beobachtete Suchen</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nie</translation>
    </message>
    <message>
        <source>%1 (the check at %2 failed: %3)</source>
        <translation>%1 (die Prüfung um %2 ist fehlgeschlagen: %3)</translation>
    </message>
    <message>
        <source>The watch list cannot be used in this run.</source>
        <translation>Die Beobachtungsliste kann in dieser Sitzung nicht verwendet werden.</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>Wird geprüft…</translation>
    </message>
    <message>
        <source>No searches are watched. Watch one from its result window (Ctrl+D).</source>
        <translation>Es werden keine Suchen beobachtet. Beobachten Sie eine aus ihrem Ergebnisfenster (Ctrl+D).</translation>
    </message>
    <message>
        <source>Rename Watched Search</source>
        <translation>Beobachtete Suche umbenennen</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Umbenennen</translation>
    </message>
    <message>
        <source>The search could not be renamed: %1</source>
        <translation>Die Suche konnte nicht umbenannt werden: %1</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Stop watching “%1”?</source>
        <translation>„%1“ nicht mehr beobachten?</translation>
    </message>
    <message>
        <source>The search could not be removed: %1</source>
        <translation>Die Suche konnte nicht entfernt werden: %1</translation>
    </message>
    <message>
        <source>Export Watch List</source>
        <translation>Beobachtungsliste exportieren</translation>
    </message>
    <message>
        <source>JSON files (*.json)</source>
        <translation>JSON-Dateien (*.json)</translation>
    </message>
    <message>
        <source>Searches exported: %1.</source>
        <translation>Exportierte Suchen: %1.</translation>
    </message>
    <message>
        <source>Export Failed</source>
        <translation>Export fehlgeschlagen</translation>
    </message>
    <message>
        <source>The file %1 could not be written: %2</source>
        <translation>Die Datei %1 konnte nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>Import Watch List</source>
        <translation>Beobachtungsliste importieren</translation>
    </message>
    <message>
        <source>Import Failed</source>
        <translation>Import fehlgeschlagen</translation>
    </message>
    <message>
        <source>The file %1 could not be imported: %2</source>
        <translation>Die Datei %1 konnte nicht importiert werden: %2</translation>
    </message>
    <message>
        <source>The searches could not be saved: %1</source>
        <translation>Die Suchen konnten nicht gespeichert werden: %1</translation>
    </message>
    <message>
        <source>Searches imported: %1.</source>
        <translation>Importierte Suchen: %1.</translation>
    </message>
    <message>
        <source>Watched already, so left out: %1.</source>
        <translation>Bereits beobachtet und daher ausgelassen: %1.</translation>
    </message>
    <message>
        <source>Not known yet</source>
        <translation>Noch nicht bekannt</translation>
    </message>
</context>
<context>
    <name>WatchNameDialog</name>
    <message>
        <source>Watch This Search</source>
        <translation>Diese Suche beobachten</translation>
    </message>
    <message>
        <source>&amp;Name</source>
        <translation>&amp;Name</translation>
    </message>
</context>
<context>
    <name>WatchStore</name>
    <message>
        <source>The folder of %1 cannot be made.</source>
        <translation>Der Ordner von %1 kann nicht angelegt werden.</translation>
    </message>
    <message>
        <source>The watch list was saved by a newer version of the program (format %1); this one reads up to format %2.</source>
        <translation>Die Beobachtungsliste wurde von einer neueren Programmversion gespeichert (Format %1); diese liest bis Format %2.</translation>
    </message>
</context>
</TS>
