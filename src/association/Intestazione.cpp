/*
 * Builds the screen for the association's particulars. makeControls() creates every widget as a
 * child of the screen in tab order. buildControls() then adds the input rules, wires both buttons
 * and starts a clock in the footer. layOut() places all widgets from twip coordinates, with the
 * eleven label-and-box pairs driven by the Fields table. The Close button emits closeRequested()
 * and hides the screen. Nothing typed here is read or stored by this code.
 */
#include "Intestazione.h"

#include "FieldBehaviours.h"
#include "WindowRecipe.h"
#include "XPButton.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace gestione {

// Rows follow the screen, not the names: Label11/Text11 come before Label10/Text10. Row tops step
// by 720 twips (480, 1200, 1920 and so on). On the 1920 row, Text3 spans 240 to 7695, Text4 starts
// at 7800 and Text5 at 8880.
const std::array<Intestazione::Field, 11> Intestazione::Fields{{
    {&Intestazione::Label1, &Intestazione::Text1, 240, 480, 9855},
    {&Intestazione::Label2, &Intestazione::Text2, 240, 1200, 9855},
    {&Intestazione::Label3, &Intestazione::Text3, 240, 1920, 7455},
    {&Intestazione::Label4, &Intestazione::Text4, 7800, 1920, 735},
    {&Intestazione::Label5, &Intestazione::Text5, 8880, 1920, 1215},
    {&Intestazione::Label6, &Intestazione::Text6, 240, 2640, 4455},
    {&Intestazione::Label7, &Intestazione::Text7, 5400, 2640, 4695},
    {&Intestazione::Label8, &Intestazione::Text8, 240, 3360, 9855},
    {&Intestazione::Label9, &Intestazione::Text9, 240, 4080, 4575},
    {&Intestazione::Label11, &Intestazione::Text11, 5400, 4080, 4695},
    {&Intestazione::Label10, &Intestazione::Text10, 240, 4800, 9855},
}};

Intestazione::Intestazione(QWidget *parent)
    : QWidget(parent)
{
    buildControls();
}

void Intestazione::buildControls()
{
    setObjectName(QStringLiteral("Intestazione"));
    setWindowTitle(QStringLiteral("Utente"));
    fields::refuseClose(this);
    makeControls();
    // Text5 and Text7 are left out because they take digitsAndComma below. Text11 gets neither
    // rule and accepts any text.
    for (QLineEdit *upper : {Text1, Text2, Text3, Text4, Text6, Text8, Text9, Text10})
        fields::upperCase(upper);
    fields::digitsAndComma(Text5);
    fields::digitsAndComma(Text7);
    connect(XPButton9, &XPButton::Click, this, &Intestazione::XPButton9_Click);
    connect(XPButton1, &XPButton::Click, this, &Intestazione::XPButton1_Click);
    // Timer2 and Label14 must already exist, so this comes after makeControls().
    clock = new fields::Clock(Timer2, Label14);
    // Last, because it dereferences every member pointer that makeControls() set.
    layOut();
}

void Intestazione::makeControls()
{
    // Made in screen order, so that Tab follows the rows.
    Label1 = recipe::make<QLabel>(this, "Label1", QStringLiteral("Denominazione  Brunivo"));
    Text1 = recipe::make<QLineEdit>(this, "Text1");
    Label2 = recipe::make<QLabel>(this, "Label2", QStringLiteral("Domicilio fiscale"));
    Text2 = recipe::make<QLineEdit>(this, "Text2");
    Label3 = recipe::make<QLabel>(this, "Label3", QStringLiteral("Città"));
    Text3 = recipe::make<QLineEdit>(this, "Text3");
    Label4 = recipe::make<QLabel>(this, "Label4", QStringLiteral("PR"));
    Text4 = recipe::make<QLineEdit>(this, "Text4");
    Label5 = recipe::make<QLabel>(this, "Label5", QStringLiteral("CAP"));
    Text5 = recipe::make<QLineEdit>(this, "Text5");
    Label6 = recipe::make<QLabel>(this, "Label6", QStringLiteral("Codice Fiscale"));
    Text6 = recipe::make<QLineEdit>(this, "Text6");
    Label7 = recipe::make<QLabel>(this, "Label7", QStringLiteral("Partita I.V.A."));
    Text7 = recipe::make<QLineEdit>(this, "Text7");
    Label8 = recipe::make<QLabel>(this, "Label8", QStringLiteral("Iscrizione all'Albo/Nr./del"));
    Text8 = recipe::make<QLineEdit>(this, "Text8");
    Label9 = recipe::make<QLabel>(this, "Label9", QStringLiteral("Banca di appoggio"));
    Text9 = recipe::make<QLineEdit>(this, "Text9");
    Label11 = recipe::make<QLabel>(this, "Label11", QStringLiteral("Conto Corrente N."));
    Text11 = recipe::make<QLineEdit>(this, "Text11");
    Label10 = recipe::make<QLabel>(this, "Label10", QStringLiteral("Codice IBAN"));
    Text10 = recipe::make<QLineEdit>(this, "Text10");
    XPButton9
        = recipe::button(this, "XPButton9", QStringLiteral("Inserisci-Modifica"), QStringLiteral("Stampe"));
    XPButton1 = recipe::button(this, "XPButton1", QStringLiteral("Chiudi"), QStringLiteral("Stampe"));
    Label14 = recipe::footer(this);
    Label15 = recipe::make<QLabel>(this, "Label15");
    Label16 = recipe::make<QLabel>(this, "Label16");
    Timer2 = recipe::make<QTimer>(this, "Timer2");
}

void Intestazione::layOut()
{
    // The window is 10335 by 6960 twips, converted by recipe::toPixels; only the size is kept.
    setFixedSize(recipe::toPixels({0, 0, 10335, 6960}, this).size());
    for (const Field &f : Fields) {
        QLabel *label = this->*f.label;
        QLineEdit *box = this->*f.box;
        // The box covers the lower part of its label: the caption sits at the top.
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setBuddy(box);
        // For Text1 (top 480), the label spans 240 to 615 and the box spans 480 to 855. The box
        // therefore covers the label's lower 135 twips.
        recipe::place(label, {f.left, f.top - LabelAbove, f.width, RowHeight});
        recipe::place(box, {f.left, f.top, f.width, RowHeight});
    }
    // Labels and buttons outside the table. The two buttons share the 5640 row, and the footer
    // sits at 6360, below every field.
    recipe::place({
        {Label15, {6240, 120, 3855, RowHeight}},
        {Label16, {0, 0, 240, RowHeight}},
        {XPButton9, {5400, 5640, 2295, 495}},
        {XPButton1, {7800, 5640, 2295, 495}},
        {Label14, {240, 6360, 9855, RowHeight}},
    });
}

void Intestazione::XPButton9_Click()
{
    // Inserting and changing the particulars is not part of this screen yet.
}

void Intestazione::XPButton1_Click()
{
    // Menu first, so that the program always has a window on screen.
    emit closeRequested();
    // hide() does not destroy the widget, so what was typed stays in its boxes for as long as the
    // object lives.
    hide();
}

} // namespace gestione
