/*
 * Shows the member registry form. The constructor makes the controls, gives them their behaviours
 * and lays them out, in that order, since the later steps use the widget pointers the first one
 * sets. Leaving the Text10 field writes its text into a workbook cell through the store and then
 * locks the field, with a warning through m_dialogs if the write fails. The close button asks for
 * the menu, then hides the form.
 */
#include "Anagrafe.h"

#include "FieldBehaviours.h"
#include "WindowRecipe.h"
#include "WorkbookStore.h"
#include "XPButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace gestione {

Anagrafe::Anagrafe(WorkbookStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    // Q_ASSERT is checked only in debug builds; release code relies on the caller passing a store.
    Q_ASSERT(store);
    buildControls();
}

void Anagrafe::buildControls()
{
    setObjectName(QStringLiteral("Anagrafe"));
    setWindowTitle(QStringLiteral("Gestione  Socio"));
    fields::refuseClose(this);
    makeControls();
    giveBehaviours();
    layOut();
    // The height comes from the layout's size hint, so this has to follow layOut.
    resize(760, sizeHint().height());
}

void Anagrafe::makeControls()
{
    // A field's initial text is also what it stands for: its accessible name.
    const auto text = [this](const char *name, const QString &initial) {
        // Fields with an empty initial text, such as Text14 and Text15, therefore get an empty
        // accessible name.
        auto *t = recipe::make<QLineEdit>(this, name, initial);
        t->setAccessibleName(initial);
        return t;
    };
    const auto combo = [this](const char *name, const QString &initial) {
        auto *c = recipe::make<QComboBox>(this, name);
        c->setEditable(true);
        c->setEditText(initial);
        c->setAccessibleName(initial);
        return c;
    };

    // Made row by row, so that Tab follows the screen.
    Label15 = recipe::make<QLabel>(this, "Label15");
    Label15->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Text1[0] = text("Text1(0)", QStringLiteral("Cognome"));
    Text2 = text("Text2", QStringLiteral("Nome"));
    Check1 = recipe::make<QCheckBox>(this, "Check1", QStringLiteral("Check1"));
    Text3 = text("Text3", QStringLiteral("Nascita"));
    Text1[1] = text("Text1(1)", QStringLiteral("Loc.Nascita"));
    Text4 = text("Text4", QStringLiteral("PR"));
    Text5 = text("Text5", QStringLiteral("Residenza"));
    Text6 = text("Text6", QStringLiteral("CAP"));
    Text7 = text("Text7", QStringLiteral("PR"));
    Text8 = text("Text8", QStringLiteral("Indirizzo n."));
    Text9 = text("Text9", QStringLiteral("Telefono"));
    Text10 = text("Text10", QStringLiteral("Fax"));
    Text11 = text("Text11", QStringLiteral("Cellulare"));
    Text12 = text("Text12", QStringLiteral("Email"));
    Text13 = text("Text13", QStringLiteral("Codice Fiscale"));
    Combo1 = combo("Combo1", QStringLiteral("Titolo di Studio"));
    Combo2 = combo("Combo2", QStringLiteral("Professione"));
    Combo3 = combo("Combo3", QStringLiteral("Qualifica Soggetto"));
    Label1 = recipe::make<QLabel>(this, "Label1", QStringLiteral("ID Socio "));
    Text14 = text("Text14", QString());
    Label2 = recipe::make<QLabel>(this, "Label2", QStringLiteral("Tessera N."));
    Text15 = text("Text15", QString());
    Check2 = recipe::make<QCheckBox>(this, "Check2", QStringLiteral("Data iscrizione"));
    Text16 = text("Text16", QStringLiteral("Iscrizione"));
    XPButton1 = recipe::button(this, "XPButton1", QString());
    XPButton2 = recipe::button(this, "XPButton2", QStringLiteral("Chiudi"));
    Label14 = recipe::footer(this);
    Picture1 = recipe::make<QLabel>(this, "Picture1");
    // Zero size, so it takes no room on screen; it is not placed in any layout.
    Picture1->setFixedSize(0, 0);
    Timer2 = recipe::make<QTimer>(this, "Timer2");
}

void Anagrafe::giveBehaviours()
{
    Label1->setBuddy(Text14);
    Label2->setBuddy(Text15);
    fields::upperCase(Text3);
    fields::upperCase(Text7);
    fields::upperCase(Text12);
    fields::upperCase(Combo1);
    fields::digitsAndComma(Text2);
    fields::digitsAndComma(Text11);
    fields::digitsAndComma(Text15);
    // With the form as filter, eventFilter receives Text10's focus events.
    Text10->installEventFilter(this);
    connect(XPButton2, &XPButton::Click, this, &Anagrafe::XPButton2_Click);
    fields::ClockText clockText;
    clockText.before = QStringLiteral("Ore .......");
    clockText.between = QStringLiteral("....del......");
    clock = new fields::Clock(Timer2, Label14, clockText);
}

void Anagrafe::layOut()
{
    // Check1 is a bare box: as narrow as its indicator, its caption does not fit.
    Check1->setFixedWidth(style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, Check1));
    // Cast so the braced list deduces one element type.
    for (QWidget *narrow : {static_cast<QWidget *>(Text4), static_cast<QWidget *>(Text7)})
        narrow->setFixedWidth(48);
    Text6->setFixedWidth(80);
    for (XPButton *b : {XPButton1, XPButton2})
        b->setFixedSize(120, 32);

    // Rows top to bottom; within a row, left to right with the weights of the screen.
    const auto row = [](std::initializer_list<std::pair<QWidget *, int>> controls) {
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        for (const auto &[control, stretch] : controls)
            line->addWidget(control, stretch);
        return line;
    };
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(recipe::WindowMargins);
    root->setSpacing(10);
    root->addWidget(Label15);
    root->addLayout(row({{Text1[0], 3}, {Text2, 3}, {Check1, 0}, {Text3, 2}}));
    root->addLayout(row({{Text1[1], 3}, {Text4, 0}, {Text5, 5}}));
    root->addLayout(row({{Text6, 0}, {Text7, 0}, {Text8, 1}}));
    root->addLayout(row({{Text9, 1}, {Text10, 1}, {Text11, 1}}));
    root->addLayout(row({{Text12, 1}, {Text13, 1}, {Combo1, 1}}));
    root->addLayout(row({{Combo2, 2}, {Combo3, 2}, {Label1, 0}, {Text14, 1}}));
    QHBoxLayout *seventh = row({{Label2, 0}, {Text15, 1}, {Check2, 0}, {Text16, 2}});
    // XPButton1 ends the seventh row after a 20-pixel gap, with no stretch.
    seventh->addSpacing(20);
    seventh->addWidget(XPButton1);
    root->addLayout(seventh);
    auto *eighth = new QHBoxLayout;
    // The stretch pushes the close button to the right edge.
    eighth->addStretch(1);
    eighth->addWidget(XPButton2);
    root->addLayout(eighth);
    root->addSpacing(8);
    root->addWidget(Label14);
}

void Anagrafe::setDialogs(Dialogs *dialogs)
{
    // Passing null restores the form's own message boxes.
    m_dialogs = dialogs ? dialogs : &m_boxes;
}

bool Anagrafe::eventFilter(QObject *watched, QEvent *e)
{
    // The caret leaving the field for another control; a context menu or another application taking
    // the focus for a while is no leaving.
    if (watched == Text10 && e->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(e)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            Text10_LostFocus();
    }
    // The event is always passed on, so Text10 still handles its own focus-out.
    return QWidget::eventFilter(watched, e);
}

void Anagrafe::Text10_LostFocus()
{
    const QString value = Text10->text();
    // Locked first, so that the message box taking the focus cannot run this again.
    Text10->setReadOnly(true);
    // An empty field is locked without any write.
    if (value.isEmpty())
        return;
    Error error;
    if (m_store->setText(TargetSheet, TargetCell, value, &error))
        return;
    // The message names the text, cell, sheet and the store's error.
    m_dialogs->message(
        QStringLiteral("Gestione"),
        QStringLiteral("Il testo \"%1\" non è stato scritto nella cella %2 del foglio %3.\n%4\n"
                       "Il testo resta nel campo.")
            .arg(value, TargetCell, TargetSheet, error.message),
        Dialogs::Icon::Warning);
}

void Anagrafe::XPButton2_Click()
{
    // Menu first, so that the program always has a window on screen.
    emit closeRequested();
    // Hidden rather than closed or deleted.
    hide();
}

} // namespace gestione
