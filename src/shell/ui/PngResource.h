#pragma once

class QLabel;

// The message dialog's icon.
constexpr int MessageIconResource = 1011;

// Gives Image the PNG picture that the program carries under ResourceNumber; false, and the picture left
// as it was, when the program carries no such picture or it is no PNG.
bool LoadPngResource(QLabel* Image, int ResourceNumber);
