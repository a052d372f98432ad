#pragma once

#include <QString>

// The window's resources live in the static ui library, whose resource
// initialiser the linker would otherwise drop; every entry point that reads
// ":/..." calls this first. Safe to call more than once.
void initUiResources();

// Registers the fonts the style sheets name, once per process.
void registerApplicationFonts();

// Style sheets are plain Latin-1 text.
QString readStyleSheet(const QString &resourcePath);
