/*
 * Builds the start-up window: the conditions of use, a drawn globe that opens the author's page,
 * and a button that accepts them. A click on the button marks acceptance, hides this window and
 * shows the next one, which the factory creates on the first successful call and which is then
 * kept. Closing the window before acceptance emits stopRequested. After end(), further clicks do
 * nothing. The first paint emits firstPainted once.
 */
#include "Avvio.h"

#include "StartupSteps.h"
#include "WindowRecipe.h"
#include "XPButton.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>

namespace gestione {

void PictureBox::mousePressEvent(QMouseEvent *e)
{
    // The label's own press handling runs first, then the signal.
    QLabel::mousePressEvent(e);
    emit MouseDown();
}

QPixmap authorSitePicture(int size, qreal pixelRatio)
{
    // Drawn in logical pixels on a pixmap of the screen's pixel ratio, so that it stays sharp.
    QPixmap pixmap(QSize(size, size) * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by 3 on each side, which leaves room for the 1.5-wide outline: for size 56 the ball is
    // a 50 by 50 circle at (3, 3).
    const QRectF ball(3, 3, size - 6, size - 6);
    // The centre is moved up and left by size/6 (about 9.3 for 56), so the light colour falls
    // toward the top left.
    QRadialGradient sea(ball.center() - QPointF(size / 6.0, size / 6.0), size * 0.6);
    sea.setColorAt(0, QColor(0x8f, 0xc8, 0xf0));
    sea.setColorAt(1, QColor(0x1f, 0x5f, 0xaf));
    p.setPen(QPen(QColor(0x10, 0x3a, 0x70), 1.5));
    p.setBrush(sea);
    p.drawEllipse(ball);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 170), 1.2));
    // Two meridians, ellipses a quarter and a half of the ball's width at its full height, centred
    // on the vertical axis.
    for (double f : {0.25, 0.5})
        p.drawEllipse(
            QRectF(ball.center().x() - ball.width() * f / 2, ball.top(), ball.width() * f, ball.height()));
    p.drawLine(QPointF(ball.center().x(), ball.top()), QPointF(ball.center().x(), ball.bottom()));
    for (double y : {0.3, 0.5, 0.7}) {
        const double dy = (y - 0.5) * ball.height();
        // Half the chord at height offset dy, sqrt(r² − dy²). For a height of 50 and y = 0.3: dy =
        // −10 and half = sqrt(625 − 100) ≈ 22.9. The max keeps the root's argument from going
        // negative.
        const double half = std::sqrt(std::max(0.0, ball.height() * ball.height() / 4 - dy * dy));
        p.drawLine(QPointF(ball.center().x() - half, ball.center().y() + dy),
                   QPointF(ball.center().x() + half, ball.center().y() + dy));
    }
    QFont font = p.font(); // the face the labels use: no second font file to load
    // A quarter of the picture's size: 14 pixels for 56.
    font.setPixelSize(size / 4);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(ball, Qt::AlignCenter, QStringLiteral("www"));
    return pixmap;
}

Avvio::Avvio(QWidget *parent)
    : QWidget(parent)
    , m_openUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    buildControls();
}

void Avvio::buildControls()
{
    setObjectName(QStringLiteral("Avvio"));
    setWindowTitle(QStringLiteral("Morvela Lavoratore  Autonomo"));
    setFixedSize(recipe::toPixels(Frame, this).size());

    Text41 = recipe::make<QPlainTextEdit>(this, "Text41");
    Text41->setPlainText(startup::conditionsText());
    Text41->setAccessibleName(QStringLiteral("Condizioni d'uso"));
    // The conditions are to be read, not edited.
    Text41->setReadOnly(true);
    Text41->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text41->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    Image1 = recipe::make<PictureBox>(this, "Image1");
    Image1->setAlignment(Qt::AlignCenter);
    // Uses the pixel ratio the widget has when the controls are built.
    Image1->setPixmap(authorSitePicture(56, devicePixelRatioF()));
    Image1->setFrameStyle(QFrame::NoFrame);
    Image1->setToolTip(QStringLiteral("Vai al il mio sito !"));
    Image1->setCursor(Qt::PointingHandCursor);
    connect(Image1, &PictureBox::MouseDown, this, &Avvio::Image1_MouseDown);

    Label1 = recipe::make<QLabel>(this, "Label1", QStringLiteral("agg.28-9-2009"));

    XPButton2 = recipe::make<XPButton>(this, "XPButton2");
    XPButton2->setToolTip(QStringLiteral("Accetta e continua"));
    connect(XPButton2, &XPButton::Click, this, &Avvio::XPButton2_Click);

    Label14 = recipe::make<QLabel>(this, "Label14",
                                   QStringLiteral("© Morvela Lavoratore Autonomo - programma realizzato per "
                                                  "l'ufficio di Brunivo ONLUS. Tutti i diritti riservati."));
    Label14->setWordWrap(true);
    Label14->setAlignment(Qt::AlignCenter);
    QFont small = Label14->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    Label14->setFont(small);

    // The rectangles are in twips, like Frame. Read as left, top, width and height, Text41 spans
    // 180 to 6120, which leaves a 180 margin on each side of Frame's 6300.
    recipe::place({
        {Text41, {180, 180, 5940, 2280}},
        {Image1, {180, 2640, 960, 960}},
        {Label1, {1350, 2970, 2250, 300}},
        {XPButton2, {4440, 2700, 1680, 840}},
        {Label14, {180, 3720, 5940, 510}},
    });
}

Avvio::~Avvio() = default;

void Avvio::XPButton2_Click()
{
    // After end(), an acceptance would show the next window again, so it is ignored.
    if (m_ended)
        return;
    m_accepted = true;
    hide();
    // A factory that returns null is tried again on a later click, because m_next stays null.
    // Without a factory the window is still accepted and hidden.
    if (!m_next && m_nextFactory)
        m_next = m_nextFactory();
    if (m_next)
        m_next->show();
}

void Avvio::Image1_MouseDown()
{
    // The box stays: nothing here removes it again.
    Image1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Image1->setLineWidth(1);
    // setUrlOpener may leave this empty. The opener's result is ignored.
    if (m_openUrl)
        m_openUrl(startup::authorSite());
}

void Avvio::end()
{
    m_ended = true;
    hide();
}

void Avvio::closeEvent(QCloseEvent *e)
{
    // hide() does not come through here; only a real close does. After acceptance, a close simply
    // goes through.
    if (!m_accepted)
        emit stopRequested();
    e->accept();
}

void Avvio::paintEvent(QPaintEvent *e)
{
    QWidget::paintEvent(e);
    // Emitted only once, although paintEvent runs on every repaint.
    if (!m_painted) {
        m_painted = true;
        emit firstPainted();
    }
}

} // namespace gestione
