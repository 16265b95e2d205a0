#include "Placement.h"

void RestorePlacement(TForm*, const String&) {}
void SavePlacement(TForm*, const String&) {}
