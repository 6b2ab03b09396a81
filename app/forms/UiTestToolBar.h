#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The tool bar of the advanced (test) pages: "Advanced Control" to the
// settings, "PTZ Control" back to the PTZ page, "Back" to end the test.
// GUI thread.
class UiTestToolBar : public QWidget
{
    Q_OBJECT
public:
    explicit UiTestToolBar(QWidget *parent = nullptr);

    // The PTZ page of the bar: Advanced Control and Back shown.
    void showPtzPage();

    QPushButton *toAdvButton = nullptr;
    QLabel *toAdvLabel = nullptr;
    QPushButton *toPtzButton = nullptr;
    QLabel *toPtzLabel = nullptr;
    QPushButton *backButton = nullptr;
    QLabel *backLabel = nullptr;

signals:
    void switchToSettings();
    void switchToPtz();
    void abortDiagnostic();

public slots:
    void on_toAdvButton_clicked();
    void on_toPtzButton_clicked();
    void onResetStyleSheet();
    void onSignalLanguage(int language);
    void on_backButton_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Pair
    {
        QPushButton *button;
        QLabel *label;
        QString image; // "right" or "left"
    };
    void setupUi();
    void retranslateUi();
    const Pair *pairOf(QObject *widget) const;
    static QString buttonSheet(const Pair &pair);
    static QString buttonHoverSheet(const Pair &pair);
    static QString labelSheet(const Pair &pair);
    static QString labelHoverSheet(const Pair &pair);
    void setNormalSheets(const Pair &pair);

    QList<Pair> pairs;
};
