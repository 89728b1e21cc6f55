#pragma once
// The application's console that the actors' reports are printed to. The
// console's side defines it.
class CQConsole;

// The global application's console; null without an application or
// console.
CQConsole* GetAppConsole();
