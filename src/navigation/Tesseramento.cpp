#include "Tesseramento.h"

#include "FieldBehaviours.h"
#include "XPButton.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace gestione {

namespace {

QComboBox *editableCombo()
{
    auto *combo = new QComboBox;
    combo->setEditable(true);
    return combo;
}

} // namespace

Tesseramento::Tesseramento(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Tesseramento"));

    Label2 = new QLabel(QStringLiteral("Situazione Tesseranento Socio"));
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    Combo3 = editableCombo();
    Combo2 = editableCombo();
    Text6 = new QLineEdit;
    Text5 = new QLineEdit;
    Check1 = new QCheckBox;
    Text4 = new QLineEdit;
    Text2 = new QLineEdit;
    Text1 = new QLineEdit;
    Text3 = new QLineEdit;
    Combo1 = editableCombo();
    ListView3 = new QListWidget;

    // Each field under its caption, in the order of the screen.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    const auto place = [grid](int row, int column, const QString &caption, QWidget *field, int span = 1) {
        if (!caption.isEmpty())
            grid->addWidget(new QLabel(caption), row, column, 1, span);
        grid->addWidget(field, row + 1, column, 1, span);
    };
    place(0, 0, QStringLiteral("Anno"), Combo3);
    place(0, 1, QStringLiteral("Periodicità"), Combo2);
    place(0, 2, QStringLiteral("Importo Versato"), Text6);
    place(0, 3, QStringLiteral("Data Versamento"), Text5);
    place(0, 4, {}, Check1);
    place(2, 0, QStringLiteral("N. Tessera"), Text4);
    place(2, 1, QStringLiteral("Data Iscrizione"), Text2);
    place(2, 2, QStringLiteral("Qualifica Socio"), Text1);
    place(2, 3, {}, Text3);
    place(4, 0, QStringLiteral("Tesserato"), Combo1, 4);
    grid->setRowMinimumHeight(2, 24);
    grid->setRowMinimumHeight(4, 24);
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, 1);

    XPButton2 = new XPButton;
    XPButton2->setButtonType(3);
    XPButton2->setColorScheme(1);
    XPButton2->setShowFocusRect(true);
    XPButton2->setCaption(QStringLiteral("Chiudi"));
    XPButton2->setToolTip(QStringLiteral("Esci"));
    XPButton2->setFixedSize(120, 32);

    footer = new QLabel(
        QStringLiteral("Gestione Brunivo ONLUS - applicativo per la segreteria dell'associazione"));
    footer->setEnabled(false);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(footer, 1);
    bottom->addWidget(XPButton2);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(20, 12, 20, 12);
    root->setSpacing(10);
    root->addWidget(Label2);
    root->addLayout(grid);
    root->addWidget(ListView3, 1);
    root->addLayout(bottom);

    Timer2 = new QTimer(this);
    clock = new fields::Clock(Timer2, Label2);

    const std::pair<QObject *, const char *> names[]
        = {{Combo3, "Combo3"},       {Combo2, "Combo2"}, {Combo1, "Combo1"},       {Text6, "Text6"},
           {Text5, "Text5"},         {Text4, "Text4"},   {Text2, "Text2"},         {Text1, "Text1"},
           {Text3, "Text3"},         {Check1, "Check1"}, {ListView3, "ListView3"}, {Label2, "Label2"},
           {XPButton2, "XPButton2"}, {Timer2, "Timer2"}};
    for (const auto &[object, name] : names)
        object->setObjectName(QLatin1String(name));
    setObjectName(QStringLiteral("Tesseramento"));

    connect(XPButton2, &XPButton::Click, this, &Tesseramento::chiudi);
    resize(720, 460);
}

void Tesseramento::chiudi()
{
    // Menu first, so that the program always has a window on screen.
    emit closeRequested();
    hide();
}

void Tesseramento::closeEvent(QCloseEvent *e)
{
    // The close box goes back to the menu like "Chiudi"; the window is kept.
    e->ignore();
    chiudi();
}

} // namespace gestione
