#include "Gestione.h"

#include "FieldBehaviours.h"
#include "Tesseramento.h"
#include "XPButton.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace gestione {

namespace {

XPButton *menuButton(const QString &caption, const QString &toolTip, int type = 3)
{
    auto *b = new XPButton;
    b->setButtonType(type);
    b->setColorScheme(1);
    b->setShowFocusRect(true);
    b->setCaption(caption);
    if (!toolTip.isEmpty())
        b->setToolTip(toolTip);
    return b;
}

void defaultNotice(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

Gestione::Gestione(QWidget *parent)
    : QWidget(parent)
    , m_notifier(defaultNotice)
{
    setWindowTitle(QStringLiteral("Gestione Brunivo ONLUS"));
    fields::refuseClose(this);

    XPButton1 = menuButton(QStringLiteral("Gestione"), QStringLiteral("Impostazioni/Causali"));
    XPButton2 = menuButton(QStringLiteral("Tesseramento"), {});
    XPButton3 = menuButton(QStringLiteral("Esci"), QStringLiteral("Chiudi"));
    XPButton4 = menuButton(QStringLiteral("Tesserati"), {});
    XPButton5 = menuButton(QStringLiteral("Utente"), QStringLiteral("Dati Anagrafici Utente"));
    XPButton6 = menuButton(QStringLiteral("Rendiconto "), QStringLiteral("Inserisci nuove Voci"));
    XPButton7 = menuButton({}, QStringLiteral("Invia alla stampante"));
    XPButton8 = menuButton(QStringLiteral("Causali"), QStringLiteral("Gestione Incassi"));
    XPButton9 = menuButton(QStringLiteral("Stampe"), QStringLiteral("Manutenzione"));
    XPButton10 = menuButton({}, QStringLiteral("Invia alla stampante"));

    const QSize buttonSize(170, 34);
    for (XPButton *b :
         {XPButton1, XPButton2, XPButton3, XPButton4, XPButton5, XPButton6, XPButton8, XPButton9})
        b->setFixedSize(buttonSize);
    XPButton7->setFixedSize(81, 34);
    XPButton10->setFixedSize(81, 34);

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    for (XPButton *b : {XPButton4, XPButton5, XPButton2, XPButton8, XPButton1, XPButton6, XPButton9})
        buttons->addWidget(b);
    auto *printers = new QHBoxLayout;
    printers->setSpacing(8);
    printers->addWidget(XPButton7);
    printers->addWidget(XPButton10);
    buttons->addLayout(printers);
    buttons->addStretch();
    buttons->addWidget(XPButton3);

    // The settings lists: five rows of list and text, headed by their labels.
    Frame4 = new QGroupBox(QStringLiteral("Causali"));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    Label54 = new QLabel(QStringLiteral("Seleziona "));
    Label53 = new QLabel(QStringLiteral("Inserisci/Modifica"));
    grid->addWidget(Label54, 0, 1);
    grid->addWidget(Label53, 0, 2);
    Label1 = new QLabel(QStringLiteral("Annualità"));
    Label28 = new QLabel(QStringLiteral("Qualifica Soggetto"));
    Label38 = new QLabel(QStringLiteral("Titolo di Studio"));
    Label39 = new QLabel(QStringLiteral("Professione"));
    Label40 = new QLabel(QStringLiteral("Peridiocità"));
    QLabel *rowLabels[] = {Label1, Label28, Label38, Label39, Label40};
    QComboBox **combos[] = {&Combo1, &Combo2, &Combo3, &Combo4, &Combo5};
    QLineEdit **texts[] = {&Text1, &Text2, &Text3, &Text4, &Text5};
    for (int row = 0; row < 5; ++row) {
        auto *combo = new QComboBox;
        combo->setEditable(true);
        combo->setMinimumWidth(170);
        auto *text = new QLineEdit;
        text->setMinimumWidth(170);
        *combos[row] = combo;
        *texts[row] = text;
        grid->addWidget(rowLabels[row], row + 1, 0);
        grid->addWidget(combo, row + 1, 1);
        grid->addWidget(text, row + 1, 2);
    }

    Command1 = menuButton(QStringLiteral("Inserisci"), {}, 2);
    Command9 = menuButton(QStringLiteral("Modifica"), {}, 2);
    Command13 = menuButton(QStringLiteral("&Stampa"), {}, 2);
    Command3 = menuButton(QStringLiteral("&Pulisci"), {}, 2);
    Command2 = menuButton(QStringLiteral("&Esci"), {}, 2);
    auto *commands = new QHBoxLayout;
    commands->setSpacing(6);
    for (XPButton *b : {Command1, Command9, Command13, Command3, Command2}) {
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
    Frame4->hide();

    Label15 = new QLabel;
    Label15->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label14 = new QLabel(
        QStringLiteral("Gestione Brunivo ONLUS - applicativo per la segreteria dell'associazione"));
    Label14->setAlignment(Qt::AlignCenter);
    Label14->setEnabled(false);

    auto *middle = new QHBoxLayout;
    middle->setSpacing(24);
    middle->addLayout(buttons);
    middle->addWidget(Frame4, 1, Qt::AlignTop);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(20, 12, 20, 10);
    root->addWidget(Label15);
    root->addLayout(middle, 1);
    root->addWidget(Label14);

    Timer2 = new QTimer(this);
    clock = new fields::Clock(Timer2, Label15);

    connect(XPButton1, &XPButton::Click, this, &Gestione::notifyUpdating);
    connect(XPButton6, &XPButton::Click, this, &Gestione::notifyUpdating);
    connect(XPButton9, &XPButton::Click, this, &Gestione::notifyUpdating);
    connect(XPButton2, &XPButton::Click, this, &Gestione::openTesseramento);
    connect(XPButton3, &XPButton::Click, this, &Gestione::exitRequested);
    connect(XPButton4, &XPButton::Click, this, [this] { openScreen(m_memberScreen, m_memberFactory); });
    connect(XPButton5, &XPButton::Click, this,
            [this] { openScreen(m_associationScreen, m_associationFactory); });
    connect(XPButton8, &XPButton::Click, Frame4, &QWidget::show);
    connect(Command2, &XPButton::Click, Frame4, &QWidget::hide);

    // Named as on the screen, for look-ups by name.
    const std::pair<QObject *, const char *> names[]
        = {{XPButton1, "XPButton1"},   {XPButton2, "XPButton2"}, {XPButton3, "XPButton3"},
           {XPButton4, "XPButton4"},   {XPButton5, "XPButton5"}, {XPButton6, "XPButton6"},
           {XPButton7, "XPButton7"},   {XPButton8, "XPButton8"}, {XPButton9, "XPButton9"},
           {XPButton10, "XPButton10"}, {Frame4, "Frame4"},       {Combo1, "Combo1"},
           {Combo2, "Combo2"},         {Combo3, "Combo3"},       {Combo4, "Combo4"},
           {Combo5, "Combo5"},         {Text1, "Text1"},         {Text2, "Text2"},
           {Text3, "Text3"},           {Text4, "Text4"},         {Text5, "Text5"},
           {Command1, "Command1"},     {Command9, "Command9"},   {Command13, "Command13"},
           {Command3, "Command3"},     {Command2, "Command2"},   {Label1, "Label1"},
           {Label28, "Label28"},       {Label38, "Label38"},     {Label39, "Label39"},
           {Label40, "Label40"},       {Label53, "Label53"},     {Label54, "Label54"},
           {Label15, "Label15"},       {Label14, "Label14"},     {Timer2, "Timer2"}};
    for (const auto &[object, name] : names)
        object->setObjectName(QLatin1String(name));
    setObjectName(QStringLiteral("Gestione"));

    resize(640, 440);
}

Gestione::~Gestione() = default;

void Gestione::setNotifier(Notifier notifier)
{
    m_notifier = notifier ? std::move(notifier) : Notifier(defaultNotice);
}

void Gestione::runActivationSteps()
{
    for (XPButton *b : {Command1, Command3, Command9, Command13})
        b->setEnabled(false);
    Frame4->hide();
    XPButton7->setEnabled(false);
    XPButton10->setEnabled(false);
    Frame4->hide();
}

void Gestione::showWindow(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

void Gestione::showMenu()
{
    showWindow(this);
}

void Gestione::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The menu becomes the program's active window only by being shown: every
    // other window hides it. Coming back from its own notice or from another
    // application is not an activation and leaves the frame as it was.
    if (!e->spontaneous())
        runActivationSteps();
}

void Gestione::notifyUpdating()
{
    m_notifier(this, QStringLiteral("Brunivo Onlus"), QStringLiteral(" Modulo in aggiornamento"));
}

void Gestione::openTesseramento()
{
    if (!m_tesseramento) {
        m_tesseramento = std::make_unique<Tesseramento>();
        connect(m_tesseramento.get(), &Tesseramento::closeRequested, this, &Gestione::showMenu);
    }
    openWindow(m_tesseramento.get());
}

void Gestione::openScreen(std::unique_ptr<QWidget> &screen, const ScreenFactory &factory)
{
    if (!screen && factory)
        screen.reset(factory(this));
    if (screen)
        openWindow(screen.get());
}

void Gestione::openWindow(QWidget *window)
{
    showWindow(window);
    hide();
}

} // namespace gestione
