#include "main_form_design.h"

const TFormDesign kForm1Design = {
    .className = "TForm1",
    .left = 192, .top = 103, .width = 592, .height = 138,
    .caption = "Torvia - Desabilitar DarumaFramework no registro do windows:",
    .color = clBtnFace,
    .font = {.name = "MS Sans Serif", .height = -11, .color = clWindowText, .charset = DEFAULT_CHARSET},
    .pixelsPerInch = 96,
};

// The label sizes itself to its text: 510 by 13 in the design font.
const TControlDesign kLabel1Design = {
    .name = "Label1",
    .left = 16, .top = 24, .width = 510, .height = 13,
    .caption = "1 - No registro do Windows na pasta DARUMA>>ECF: altere ControlePorta para 2 e "
               "ThreadNoStartup pra 0 ",
    .tabOrder = kNoTabStop,
};

const TControlDesign kButton1Design = {
    .name = "Button1", .left = 16, .top = 64, .width = 75, .height = 25, .caption = "Desabilitar", .tabOrder = 0};
const TControlDesign kButton2Design = {
    .name = "Button2", .left = 104, .top = 64, .width = 75, .height = 25, .caption = "Fechar", .tabOrder = 1};
