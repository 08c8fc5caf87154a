#pragma once
// Makes the runtime's automation interfaces known for calls between processes, and its type
// library to LoadRegTypeLib. Called once by each program that serves or calls them.

void RegisterKeldaInterfaceDescriptions();
