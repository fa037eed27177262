#pragma once

#include "controls.h"
#include "forms.h"

// The main window as designed, in pixels at 96 pixels per inch.
extern const TFormDesign kForm1Design;
extern const TControlDesign kLabel1Design;
extern const TControlDesign kButton1Design;
extern const TControlDesign kButton2Design;
