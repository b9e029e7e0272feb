#pragma once

#include "WindowRecipe.h"

#include <QLabel>
#include <QUrl>
#include <QWidget>

#include <functional>

class QPlainTextEdit;

namespace gestione {

class XPButton;

// A picture that reports a press of the mouse.
class PictureBox : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void MouseDown();

protected:
    void mousePressEvent(QMouseEvent *e) override;
};

// The start-up window: the conditions of use, shown once the workbook is loaded (ProgramRun holds
// it) and hidden for the rest of the run once they are accepted. Closing it before that asks for
// the orderly stop.
class Avvio : public QWidget
{
    Q_OBJECT
public:
    explicit Avvio(QWidget *parent = nullptr);
    ~Avvio() override;

    // The window shown on acceptance (the main menu); created on first use and kept.
    void setNextWindowFactory(std::function<QWidget *()> factory) { m_nextFactory = std::move(factory); }
    QWidget *nextWindow() const { return m_next; }
    // How the author's page is opened; the desktop's handler unless replaced.
    void setUrlOpener(std::function<bool(const QUrl &)> opener) { m_openUrl = std::move(opener); }

    bool isAccepted() const { return m_accepted; }

    // The window's size, in twips.
    static constexpr recipe::Twips Frame{0, 0, 6300, 4380};

    QPlainTextEdit *Text41;
    XPButton *XPButton2;
    QLabel *Label1;
    PictureBox *Image1;
    QLabel *Label14;

public slots:
    // The run has ended: the window goes and accepts nothing more.
    void end();

signals:
    // The close box before acceptance: the orderly stop is wanted.
    void stopRequested();
    void firstPainted();

protected:
    void closeEvent(QCloseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private slots:
    void XPButton2_Click();
    void Image1_MouseDown();

private:
    void buildControls();

    std::function<QWidget *()> m_nextFactory;
    std::function<bool(const QUrl &)> m_openUrl;
    QWidget *m_next = nullptr;
    bool m_accepted = false;
    bool m_ended = false;
    bool m_painted = false;
};

// The picture of Image1: a small globe, drawn here rather than shipped as a file.
QPixmap authorSitePicture(int size, qreal pixelRatio = 1);

} // namespace gestione
