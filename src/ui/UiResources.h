#pragma once
// The dialogs' pictures (":/PNG_ABOUT", ":/MAP_BOTTOM", ":/MAP_RIGHT") are
// compiled into this static library; a program that reaches them only through
// it would lose them at link time unless they are registered explicitly.

// Registers the pictures once; every user of them calls it first.
void InitUiResources();
