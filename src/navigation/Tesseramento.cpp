/*
 * Builds the membership window. The constructor runs buildControls, which sets the window's name
 * and title and routes the close box to the "Chiudi" handler. It then stacks four rows: the title
 * label Label2, the caption-and-field grid from buildFields, the list, and a row with the footer
 * and the button. Last, it hands Timer2 and Label2 to a fields::Clock. XPButton2_Click emits
 * closeRequested and only then hides the window, so the menu is up before this window goes.
 */
#include "Tesseramento.h"

#include "FieldBehaviours.h"
#include "WindowRecipe.h"
#include "XPButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace gestione {

Tesseramento::Tesseramento(QWidget *parent)
    : QWidget(parent)
{
    buildControls();
}

void Tesseramento::buildControls()
{
    setObjectName(QStringLiteral("Tesseramento"));
    setWindowTitle(QStringLiteral("Tesseramento"));
    // The close box is no dead end: it does what "Chiudi" does.
    fields::refuseClose(this, [this] { XPButton2_Click(); });

    // The label starts with the screen's title and is handed to the clock at the end of
    // buildControls.
    Label2 = recipe::make<QLabel>(this, "Label2", QStringLiteral("Situazione Tesseranento Socio"));
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Controls are created in screen order, because Qt's default Tab order is creation order; that
    // is why the fields are made between the title and the list.
    QLayout *captioned = buildFields();
    ListView3 = recipe::make<QListWidget>(this, "ListView3");
    XPButton2 = recipe::button(this, "XPButton2", QStringLiteral("Chiudi"), QStringLiteral("Esci"));
    XPButton2->setFixedSize(120, 32);
    connect(XPButton2, &XPButton::Click, this, &Tesseramento::XPButton2_Click);
    Label14 = recipe::footer(this);
    Label14->setEnabled(false);

    auto *bottom = new QHBoxLayout;
    // The footer's stretch of 1 takes the spare width, which pushes the fixed-size button to the
    // right edge.
    bottom->addWidget(Label14, 1);
    bottom->addWidget(XPButton2);

    auto *root = new QVBoxLayout(this);
    // The button row keeps as much room below it as the clock has above.
    root->setContentsMargins(recipe::SideMargin, recipe::TopMargin, recipe::SideMargin, recipe::TopMargin);
    root->setSpacing(10);
    root->addWidget(Label2);
    root->addLayout(captioned);
    // The list alone stretches in height; the title, the grid and the button row keep their
    // natural height.
    root->addWidget(ListView3, 1);
    root->addLayout(bottom);

    Timer2 = recipe::make<QTimer>(this, "Timer2");
    clock = new fields::Clock(Timer2, Label2);

    resize(720, 460);
}

// Each field under its caption, in the order of the screen.
QLayout *Tesseramento::buildFields()
{
    Label3 = recipe::make<QLabel>(this, "Label3", QStringLiteral("Anno"));
    Combo3 = recipe::make<QComboBox>(this, "Combo3");
    Label4 = recipe::make<QLabel>(this, "Label4", QStringLiteral("Periodicità"));
    Combo2 = recipe::make<QComboBox>(this, "Combo2");
    Label5 = recipe::make<QLabel>(this, "Label5", QStringLiteral("Importo Versato"));
    Text6 = recipe::make<QLineEdit>(this, "Text6");
    Label6 = recipe::make<QLabel>(this, "Label6", QStringLiteral("Data Versamento"));
    Text5 = recipe::make<QLineEdit>(this, "Text5");
    Check1 = recipe::make<QCheckBox>(this, "Check1");
    Label7 = recipe::make<QLabel>(this, "Label7", QStringLiteral("N. Tessera"));
    Text4 = recipe::make<QLineEdit>(this, "Text4");
    Label8 = recipe::make<QLabel>(this, "Label8", QStringLiteral("Data Iscrizione"));
    Text2 = recipe::make<QLineEdit>(this, "Text2");
    Label9 = recipe::make<QLabel>(this, "Label9", QStringLiteral("Qualifica Socio"));
    Text1 = recipe::make<QLineEdit>(this, "Text1");
    Text3 = recipe::make<QLineEdit>(this, "Text3");
    Label10 = recipe::make<QLabel>(this, "Label10", QStringLiteral("Tesserato"));
    Combo1 = recipe::make<QComboBox>(this, "Combo1");
    // The three combo boxes are made editable, so a value can be typed in as well as picked.
    for (QComboBox *combo : {Combo3, Combo2, Combo1})
        combo->setEditable(true);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    // A caption on one row, its field on the next; row and column of the caption.
    struct Field
    {
        QLabel *caption;
        QWidget *field;
        int row, column, span;
    };
    // Example: {Label10, Combo1, 4, 0, 4} puts "Tesserato" on row 4 and Combo1 on row 5, each
    // spanning columns 0 to 3. Check1 and Text3 have no caption, so they only fill row 1 column 4
    // and row 3 column 3.
    const Field table[] = {
        {Label3, Combo3, 0, 0, 1},  {Label4, Combo2, 0, 1, 1},  {Label5, Text6, 0, 2, 1},
        {Label6, Text5, 0, 3, 1},   {nullptr, Check1, 0, 4, 1}, {Label7, Text4, 2, 0, 1},
        {Label8, Text2, 2, 1, 1},   {Label9, Text1, 2, 2, 1},   {nullptr, Text3, 2, 3, 1},
        {Label10, Combo1, 4, 0, 4},
    };
    for (const Field &f : table) {
        // A null caption leaves the caption cell empty, so the field lines up with its captioned
        // neighbours.
        if (f.caption)
            grid->addWidget(f.caption, f.row, f.column, 1, f.span);
        grid->addWidget(f.field, f.row + 1, f.column, 1, f.span);
    }
    // Rows 2 and 4 are the caption rows of the second and third bands. Their minimum height of 24
    // separates the bands more than the 4-pixel vertical spacing would.
    grid->setRowMinimumHeight(2, 24);
    grid->setRowMinimumHeight(4, 24);
    // Only columns 0 to 3 share the spare width; column 4, which holds only Check1, keeps its
    // natural width.
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, 1);
    return grid;
}

void Tesseramento::XPButton2_Click()
{
    // Menu first, so that the program always has a window on screen.
    emit closeRequested();
    hide();
}

} // namespace gestione
