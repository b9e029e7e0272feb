/*
 * Builds the main menu and routes its buttons. XPButton2, XPButton4 and XPButton5 open screens
 * through factories set by the owner. XPButton1, XPButton6 and XPButton9 show the same notice.
 * XPButton8 shows the settings frame Frame4, and "Esci" only emits exitRequested(). A screen is
 * made on its first opening and kept in m_screens, indexed by Screen like m_factories, and the
 * menu hides as it shows one. Every non-spontaneous show runs runActivationSteps(), so returning
 * from a screen always finds Frame4 hidden and its commands disabled.
 */
#include "Gestione.h"

#include "FieldBehaviours.h"
#include "WindowRecipe.h"
#include "XPButton.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace gestione {

Gestione::Gestione(QWidget *parent)
    : QWidget(parent)
{
    buildControls();
}

Gestione::~Gestione() = default;

void Gestione::buildControls()
{
    setObjectName(QStringLiteral("Gestione"));
    setWindowTitle(QStringLiteral("Gestione Brunivo ONLUS"));
    // With no replacement action, the menu's close box and Alt+F4 do nothing; leaving goes through
    // XPButton3.
    fields::refuseClose(this);

    // The column is made before the frame, so its buttons come first in the Tab order, which
    // follows creation order among siblings.
    QLayout *buttons = buildButtons();
    buildFrame();

    Label15 = recipe::make<QLabel>(this, "Label15");
    Label15->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label14 = recipe::footer(this);
    Label14->setAlignment(Qt::AlignCenter);
    // Disabled, so the footer is drawn greyed.
    Label14->setEnabled(false);

    auto *middle = new QHBoxLayout;
    middle->setSpacing(24);
    middle->addLayout(buttons);
    // Stretch 1 gives the frame the spare width. AlignTop keeps it at the top of the row rather
    // than stretched to the column's height.
    middle->addWidget(Frame4, 1, Qt::AlignTop);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(recipe::WindowMargins);
    root->addWidget(Label15);
    // The middle row takes all spare height, keeping the clock at the top and the footer at the
    // bottom.
    root->addLayout(middle, 1);
    root->addWidget(Label14);

    Timer2 = recipe::make<QTimer>(this, "Timer2");
    // Needs the timer and label already made; it sets the timer to 1000 ms and starts it. Label15
    // stays empty until the first tick, a second later.
    clock = new fields::Clock(Timer2, Label15);

    resize(640, 440);
}

QLayout *Gestione::buildButtons()
{
    // Made top to bottom, so that Tab follows the column.
    XPButton4 = recipe::button(this, "XPButton4", QStringLiteral("Tesserati"));
    XPButton5 = recipe::button(this, "XPButton5", QStringLiteral("Utente"),
                               QStringLiteral("Dati Anagrafici Utente"));
    XPButton2 = recipe::button(this, "XPButton2", QStringLiteral("Tesseramento"));
    XPButton8
        = recipe::button(this, "XPButton8", QStringLiteral("Causali"), QStringLiteral("Gestione Incassi"));
    XPButton1 = recipe::button(this, "XPButton1", QStringLiteral("Gestione"),
                               QStringLiteral("Impostazioni/Causali"));
    XPButton6 = recipe::button(this, "XPButton6", QStringLiteral("Rendiconto "),
                               QStringLiteral("Inserisci nuove Voci"));
    XPButton9 = recipe::button(this, "XPButton9", QStringLiteral("Stampe"), QStringLiteral("Manutenzione"));
    XPButton7 = recipe::button(this, "XPButton7", {}, QStringLiteral("Invia alla stampante"));
    XPButton10 = recipe::button(this, "XPButton10", {}, QStringLiteral("Invia alla stampante"));
    XPButton3 = recipe::button(this, "XPButton3", QStringLiteral("Esci"), QStringLiteral("Chiudi"));
    connect(XPButton1, &XPButton::Click, this, &Gestione::XPButton1_Click);
    connect(XPButton2, &XPButton::Click, this, &Gestione::XPButton2_Click);
    connect(XPButton3, &XPButton::Click, this, &Gestione::XPButton3_Click);
    connect(XPButton4, &XPButton::Click, this, &Gestione::XPButton4_Click);
    connect(XPButton5, &XPButton::Click, this, &Gestione::XPButton5_Click);
    connect(XPButton6, &XPButton::Click, this, &Gestione::XPButton6_Click);
    connect(XPButton8, &XPButton::Click, this, &Gestione::XPButton8_Click);
    connect(XPButton9, &XPButton::Click, this, &Gestione::XPButton9_Click);

    // The two printer buttons are 81 wide so that, with their row's spacing of 8, they span the
    // same 170 as the others: 81 + 8 + 81.
    for (XPButton *b :
         {XPButton1, XPButton2, XPButton3, XPButton4, XPButton5, XPButton6, XPButton8, XPButton9})
        b->setFixedSize(170, 34);
    XPButton7->setFixedSize(81, 34);
    XPButton10->setFixedSize(81, 34);

    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    for (XPButton *b : {XPButton4, XPButton5, XPButton2, XPButton8, XPButton1, XPButton6, XPButton9})
        column->addWidget(b);
    auto *printers = new QHBoxLayout;
    printers->setSpacing(8);
    printers->addWidget(XPButton7);
    printers->addWidget(XPButton10);
    column->addLayout(printers);
    // The stretch pushes XPButton3 to the bottom, apart from the other buttons.
    column->addStretch();
    column->addWidget(XPButton3);
    return column;
}

// The settings lists: five rows of list and text, headed by their labels, and the frame's buttons.
void Gestione::buildFrame()
{
    Frame4 = recipe::make<QGroupBox>(this, "Frame4", QStringLiteral("Causali"));
    Label54 = recipe::make<QLabel>(Frame4, "Label54", QStringLiteral("Seleziona "));
    Label53 = recipe::make<QLabel>(Frame4, "Label53", QStringLiteral("Inserisci/Modifica"));
    Label1 = recipe::make<QLabel>(Frame4, "Label1", QStringLiteral("Annualità"));
    Label28 = recipe::make<QLabel>(Frame4, "Label28", QStringLiteral("Qualifica Soggetto"));
    Label38 = recipe::make<QLabel>(Frame4, "Label38", QStringLiteral("Titolo di Studio"));
    Label39 = recipe::make<QLabel>(Frame4, "Label39", QStringLiteral("Professione"));
    Label40 = recipe::make<QLabel>(Frame4, "Label40", QStringLiteral("Peridiocità"));
    // Row by row, list then text, so that Tab follows the rows.
    Combo1 = recipe::make<QComboBox>(Frame4, "Combo1");
    Text1 = recipe::make<QLineEdit>(Frame4, "Text1");
    Combo2 = recipe::make<QComboBox>(Frame4, "Combo2");
    Text2 = recipe::make<QLineEdit>(Frame4, "Text2");
    Combo3 = recipe::make<QComboBox>(Frame4, "Combo3");
    Text3 = recipe::make<QLineEdit>(Frame4, "Text3");
    Combo4 = recipe::make<QComboBox>(Frame4, "Combo4");
    Text4 = recipe::make<QLineEdit>(Frame4, "Text4");
    Combo5 = recipe::make<QComboBox>(Frame4, "Combo5");
    Text5 = recipe::make<QLineEdit>(Frame4, "Text5");

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    grid->addWidget(Label54, 0, 1);
    grid->addWidget(Label53, 0, 2);
    QLabel *const rowLabels[] = {Label1, Label28, Label38, Label39, Label40};
    QComboBox *const combos[] = {Combo1, Combo2, Combo3, Combo4, Combo5};
    QLineEdit *const texts[] = {Text1, Text2, Text3, Text4, Text5};
    // Row 0 holds the column headings, so row n of the arrays goes into grid row n + 1.
    for (int row = 0; row < 5; ++row) {
        // Editable, so the operator can type into the list as well as pick from it.
        combos[row]->setEditable(true);
        combos[row]->setMinimumWidth(170);
        texts[row]->setMinimumWidth(170);
        // The buddy gives each label's access key to its combo, and lets
        // KeyboardFocus::nameControls name the combo after the label.
        rowLabels[row]->setBuddy(combos[row]);
        // The text fields have no label of their own. Their accessible name joins the row label
        // and the column heading, for example "Annualità, Inserisci/Modifica".
        texts[row]->setAccessibleName(rowLabels[row]->text() + QStringLiteral(", ") + Label53->text());
        grid->addWidget(rowLabels[row], row + 1, 0);
        grid->addWidget(combos[row], row + 1, 1);
        grid->addWidget(texts[row], row + 1, 2);
    }

    Command1 = recipe::button(Frame4, "Command1", QStringLiteral("Inserisci"));
    Command9 = recipe::button(Frame4, "Command9", QStringLiteral("Modifica"));
    Command13 = recipe::button(Frame4, "Command13", QStringLiteral("&Stampa"));
    Command3 = recipe::button(Frame4, "Command3", QStringLiteral("&Pulisci"));
    Command2 = recipe::button(Frame4, "Command2", QStringLiteral("&Esci"));
    // Command2 closes the frame again; it is the only one of the five wired here.
    connect(Command2, &XPButton::Click, this, &Gestione::Command2_Click);
    auto *commands = new QHBoxLayout;
    commands->setSpacing(6);
    for (XPButton *b : {Command1, Command9, Command13, Command3, Command2}) {
        b->setButtonType(2);
        b->setFixedSize(84, 28);
        commands->addWidget(b);
    }

    auto *frameLayout = new QVBoxLayout(Frame4);
    frameLayout->setContentsMargins(14, 14, 14, 14);
    frameLayout->setSpacing(22);
    frameLayout->addLayout(grid);
    frameLayout->addLayout(commands);
    // The window keeps its shape whether the frame shows or not.
    QSizePolicy framePolicy = Frame4->sizePolicy();
    framePolicy.setRetainSizeWhenHidden(true);
    Frame4->setSizePolicy(framePolicy);
    // Hidden from the start; only XPButton8 shows it.
    Frame4->hide();
}

void Gestione::setDialogs(Dialogs *dialogs)
{
    // nullptr restores the menu's own message boxes.
    m_dialogs = dialogs ? dialogs : &m_boxes;
}

void Gestione::setScreenFactory(Screen screen, ScreenFactory factory)
{
    // int(screen) indexes the three-slot arrays in the enum's order. A factory set after its
    // screen was made is not used, since openScreen reuses the existing window.
    m_factories[int(screen)] = std::move(factory);
}

QWidget *Gestione::screen(Screen screen) const
{
    return m_screens[int(screen)].get();
}

void Gestione::runActivationSteps()
{
    // These are disabled again on every showing, so a screen cannot leave them enabled.
    for (XPButton *b : {Command1, Command3, Command9, Command13})
        b->setEnabled(false);
    XPButton7->setEnabled(false);
    XPButton10->setEnabled(false);
    Frame4->hide();
}

void Gestione::showMenu()
{
    recipe::showWindow(this);
}

void Gestione::showEvent(QShowEvent *e)
{
    // The base handler runs first; a spontaneous show is one the window system sends, such as
    // un-minimising.
    QWidget::showEvent(e);
    // The menu becomes the program's active window only by being shown: every other window hides
    // it. Coming back from its own notice or from another application is not an activation and
    // leaves the frame as it was.
    if (!e->spontaneous())
        runActivationSteps();
}

void Gestione::XPButton1_Click()
{
    // XPButton1, XPButton6 and XPButton9 all lead to the same notice.
    notifyUpdating();
}

void Gestione::XPButton2_Click()
{
    openScreen(Screen::Tesseramento);
}

void Gestione::XPButton3_Click()
{
    // Only emits; the menu itself neither closes nor hides here.
    emit exitRequested();
}

void Gestione::XPButton4_Click()
{
    openScreen(Screen::Anagrafe);
}

void Gestione::XPButton5_Click()
{
    openScreen(Screen::Intestazione);
}

void Gestione::XPButton6_Click()
{
    notifyUpdating();
}

void Gestione::XPButton8_Click()
{
    // Stays shown until Command2 or the next activation hides it.
    Frame4->show();
}

void Gestione::XPButton9_Click()
{
    notifyUpdating();
}

void Gestione::Command2_Click()
{
    Frame4->hide();
}

void Gestione::notifyUpdating()
{
    // Goes through m_dialogs, so a recorder set by setDialogs() receives it instead of a box.
    m_dialogs->message(QStringLiteral("Brunivo Onlus"), QStringLiteral(" Modulo in aggiornamento"),
                       Dialogs::Icon::None);
}

void Gestione::openScreen(Screen screen)
{
    std::unique_ptr<QWidget> &window = m_screens[int(screen)];
    // Built only on the first opening, and only if a factory was set. Later openings show the same
    // window with whatever it was left holding.
    if (!window && m_factories[int(screen)])
        window.reset(m_factories[int(screen)](this));
    // Without a factory nothing opens and the menu stays shown.
    if (!window)
        return;
    // The screen is shown before the menu hides, so a program window is on screen throughout. The
    // menu's next non-spontaneous show comes from showMenu().
    recipe::showWindow(window.get());
    hide();
}

} // namespace gestione
