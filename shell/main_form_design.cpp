#include "main_form_design.h"

const TFormDesign kForm1Design = {
    "TForm1",
    192, 103, 592, 138,  // left, top, outer width and height
    "Torvia - Desabilitar DarumaFramework no registro do windows:",
    clBtnFace,
    {"MS Sans Serif", -11, clWindowText, DEFAULT_CHARSET},
    96,
};

// The label sizes itself to its text: 510 by 13 in the design font.
const TControlDesign kLabel1Design = {
    "Label1", 16, 24, 510, 13,
    "1 - No registro do Windows na pasta DARUMA>>ECF: altere ControlePorta para 2 e "
    "ThreadNoStartup pra 0 ",
    kNoTabStop,
};

const TControlDesign kButton1Design = {"Button1", 16, 64, 75, 25, "Desabilitar", 0};
const TControlDesign kButton2Design = {"Button2", 104, 64, 75, 25, "Fechar", 1};
