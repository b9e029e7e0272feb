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

    Label2 = recipe::make<QLabel>(this, "Label2", QStringLiteral("Situazione Tesseranento Socio"));
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Combo3 = recipe::make<QComboBox>(this, "Combo3");
    Combo2 = recipe::make<QComboBox>(this, "Combo2");
    Text6 = recipe::make<QLineEdit>(this, "Text6");
    Text5 = recipe::make<QLineEdit>(this, "Text5");
    Check1 = recipe::make<QCheckBox>(this, "Check1");
    Text4 = recipe::make<QLineEdit>(this, "Text4");
    Text2 = recipe::make<QLineEdit>(this, "Text2");
    Text1 = recipe::make<QLineEdit>(this, "Text1");
    Text3 = recipe::make<QLineEdit>(this, "Text3");
    Combo1 = recipe::make<QComboBox>(this, "Combo1");
    ListView3 = recipe::make<QListWidget>(this, "ListView3");
    for (QComboBox *combo : {Combo3, Combo2, Combo1})
        combo->setEditable(true);
    XPButton2 = recipe::button(this, "XPButton2", QStringLiteral("Chiudi"), QStringLiteral("Esci"));
    XPButton2->setFixedSize(120, 32);
    connect(XPButton2, &XPButton::Click, this, &Tesseramento::XPButton2_Click);
    Label14 = recipe::make<QLabel>(
        this, "Label14",
        QStringLiteral("Gestione Brunivo ONLUS - applicativo per la segreteria dell'associazione"));
    Label14->setEnabled(false);

    // Each field under its caption, in the order of the screen.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    const auto captioned
        = [this, grid](int row, int column, const QString &caption, QWidget *field, int span = 1) {
              if (!caption.isEmpty())
                  grid->addWidget(new QLabel(caption, this), row, column, 1, span);
              grid->addWidget(field, row + 1, column, 1, span);
          };
    captioned(0, 0, QStringLiteral("Anno"), Combo3);
    captioned(0, 1, QStringLiteral("Periodicità"), Combo2);
    captioned(0, 2, QStringLiteral("Importo Versato"), Text6);
    captioned(0, 3, QStringLiteral("Data Versamento"), Text5);
    captioned(0, 4, {}, Check1);
    captioned(2, 0, QStringLiteral("N. Tessera"), Text4);
    captioned(2, 1, QStringLiteral("Data Iscrizione"), Text2);
    captioned(2, 2, QStringLiteral("Qualifica Socio"), Text1);
    captioned(2, 3, {}, Text3);
    captioned(4, 0, QStringLiteral("Tesserato"), Combo1, 4);
    grid->setRowMinimumHeight(2, 24);
    grid->setRowMinimumHeight(4, 24);
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(Label14, 1);
    bottom->addWidget(XPButton2);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(20, 12, 20, 12);
    root->setSpacing(10);
    root->addWidget(Label2);
    root->addLayout(grid);
    root->addWidget(ListView3, 1);
    root->addLayout(bottom);

    Timer2 = recipe::make<QTimer>(this, "Timer2");
    clock = new fields::Clock(Timer2, Label2);

    resize(720, 460);
}

void Tesseramento::XPButton2_Click()
{
    // Menu first, so that the program always has a window on screen.
    emit closeRequested();
    hide();
}

} // namespace gestione
