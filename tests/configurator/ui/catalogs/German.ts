<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>VERSION</name>
    <message><source>ResourceVersion</source><translation>1</translation></message>
</context>
<context>
    <name>STRINGTABLE</name>
    <message><source>128</source><translation>QuarnelKonfigurator

QuarnelKonfigurator</translation></message>
    <message><source>2004</source><translation>Optionen</translation></message>
    <message><source>300</source><translation>Bezeichnung</translation></message>
</context>
<context>
    <name>MENU 128</name>
    <message><source>popup 0</source><translation>&amp;Datei</translation></message>
    <message><source>popup 0.7</source><translation>CSV-Export</translation></message>
    <message><source>57665</source><translation>&amp;Beenden</translation></message>
</context>
<context>
    <name>DIALOG 105</name>
    <message><source>caption</source><translation>Allgemein </translation></message>
    <message><source>1061</source><translation>&amp;Hover-Auswahl aktivieren.</translation></message>
    <message><source>Workspace settings</source><translation>Arbeitsbereich</translation></message>
</context>
<context>
    <name>DIALOG 900</name>
    <message><source>caption</source><translation>Probe</translation></message>
    <message><source>901</source><translation>&amp;Name (de):</translation></message>
    <message><source>Unit</source><translation>Einheit</translation></message>
    <message><source>Group</source><translation>Gruppe</translation></message>
</context>
</TS>
