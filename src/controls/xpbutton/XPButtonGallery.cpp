// Shows every button type in every look, for looking at the drawing by eye.
//   xpbutton_gallery [--png FILE]
// With --png the window saves a picture of itself and quits.

#include "XPButton.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

using namespace gestione;

namespace {

// The hidden models and the live buttons share this size, so each picture matches the button next
// to it.
constexpr int CellWidth = 96;
constexpr int CellHeight = 26;

QLabel *lookLabel(const XPButton &b, quint8 state, bool focused)
{
    auto *label = new QLabel;
    // The label keeps its own pixmap, so the model it came from can go out of scope at the end of
    // its loop pass.
    label->setPixmap(QPixmap::fromImage(b.renderLook(state, focused)));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// One block: a row per type, a column per look, and a live button to try.
QWidget *schemeBlock(const QString &title, int scheme, quint32 back, quint32 fore)
{
    auto *block = new QWidget;
    auto *grid = new QGridLayout(block);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(3);
    auto *heading = new QLabel(QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped()));
    // The heading spans all seven columns of the grid.
    grid->addWidget(heading, 0, 0, 1, 7);
    const QStringList columns{
        QStringLiteral("Tipo"),      QStringLiteral("Rilasciato"),     QStringLiteral("Rilasciato, fuoco"),
        QStringLiteral("Premuto"),   QStringLiteral("Premuto, fuoco"), QStringLiteral("Disabilitato"),
        QStringLiteral("Da provare")};
    // Row 1 holds the column titles, so type t goes on row t + 1.
    for (int c = 0; c < columns.size(); ++c)
        grid->addWidget(new QLabel(columns[c]), 1, c, Qt::AlignCenter);

    // These are the seven types the look code draws. Any other type would show only the face.
    for (int type = 1; type <= 7; ++type) {
        const int row = type + 1;
        grid->addWidget(new QLabel(QString::number(type)), row, 0, Qt::AlignCenter);

        // A button that is never shown, only asked for its looks.
        XPButton model;
        model.resize(CellWidth, CellHeight);
        model.setColorScheme(scheme);
        model.setBackColor(back);
        model.setForeColor(fore);
        model.setButtonType(type);
        model.setCaption(QStringLiteral("&Stampa"));
        grid->addWidget(lookLabel(model, xpbutton::Released, false), row, 1);
        grid->addWidget(lookLabel(model, xpbutton::Released, true), row, 2);
        grid->addWidget(lookLabel(model, xpbutton::Pressed, false), row, 3);
        grid->addWidget(lookLabel(model, xpbutton::Pressed, true), row, 4);
        // Disabling comes after the four enabled looks have been taken, since the same model
        // serves every column.
        model.setEnabled(false);
        grid->addWidget(lookLabel(model, xpbutton::Released, false), row, 5);

        auto *live = new XPButton;
        live->setFixedSize(CellWidth, CellHeight);
        live->setColorScheme(scheme);
        live->setBackColor(back);
        live->setForeColor(fore);
        live->setButtonType(type);
        live->setCaption(QStringLiteral("Prova &%1").arg(type));
        // Unlike the model, the live button is handed to the grid, which puts it inside the block
        // so it stays alive and can be clicked.
        grid->addWidget(live, row, 6);
    }
    return block;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption png(QStringLiteral("png"), QStringLiteral("Salva l'immagine della finestra ed esce."),
                           QStringLiteral("FILE"));
    parser.addOption(png);
    parser.process(app);

    QWidget window;
    window.setWindowTitle(QStringLiteral("XPButton - galleria"));
    auto *layout = new QVBoxLayout(&window);
    // Only scheme 2 gets explicit back and fore colours; schemes 1 and 3 get 0 for both.
    layout->addWidget(schemeBlock(QStringLiteral("Schema 1 (colori del desktop)"), 1, 0, 0));
    layout->addWidget(
        schemeBlock(QStringLiteral("Schema 2 (BackColor &H00D8E9EC)"), 2, 0x00D8E9EC, 0x00000000));
    layout->addWidget(schemeBlock(QStringLiteral("Schema 3 (grigio classico)"), 3, 0, 0));
    window.show();

    if (parser.isSet(png)) {
        const QString file = parser.value(png);
        // The 200 ms delay gives the window time to be laid out and painted before it is grabbed.
        // If the save fails, the exit code 1 becomes the return value of exec.
        QTimer::singleShot(200, &window, [&window, file] {
            const bool ok = window.grab().save(file, "PNG");
            QCoreApplication::exit(ok ? 0 : 1);
        });
    }
    // Without --png the gallery runs until its window is closed.
    return app.exec();
}
