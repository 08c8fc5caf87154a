<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>VERSION</name>
    <message><source>ResourceVersion</source><translation>0</translation></message>
</context>
<context>
    <name>MENU 128</name>
    <message><source>popup 0</source><translation>&amp;Alte Datei</translation></message>
</context>
</TS>
