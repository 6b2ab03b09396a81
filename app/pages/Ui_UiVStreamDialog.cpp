/*
 * Builds the dialog from fixed pixel rectangles through helpers that create, name and place a
 * child and set its font. setupUi then sets the texts and binds the slots by object name, so a
 * renamed child loses its slot without a compile error. The dialog owns the children as their Qt
 * parent.
 */
#include "Ui_UiVStreamDialog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>

namespace {
// %1 stands twice and arg replaces both with the same name, so one call fills the normal and the
// pressed rule.
const char kButtonStyle[] =
    "QPushButton#%1{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/buttonWidth134.png);}\n"
    "QPushButton#%1:pressed{color:rgb(33,33,33);border-image:url(:/images/bin/images/buttonWidth134-dn.png);}";

QFont arial(int pointSize = -1)
{
    QFont font;
    font.setFamily(QStringLiteral("Arial"));
    // The default of -1 leaves the size unset, as setPointSize accepts only positive sizes; the
    // buttons use this.
    if (pointSize > 0)
        font.setPointSize(pointSize);
    return font;
}

QPushButton *makeButton(QDialog *dialog, const char *name, const QRect &geometry)
{
    auto *button = new QPushButton(dialog);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setFont(arial());
    button->setFlat(true);
    button->setStyleSheet(QString::fromLatin1(kButtonStyle).arg(QLatin1String(name)));
    return button;
}

// Inside setupUi a helper called just label would be hidden by the class's member of that name.
QLabel *makeLabel(QDialog *dialog, const char *name, const QRect &geometry)
{
    auto *label = new QLabel(dialog);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setFont(arial(10));
    return label;
}

QLineEdit *makeEdit(QDialog *dialog, const char *name, const QRect &geometry)
{
    auto *edit = new QLineEdit(dialog);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(geometry);
    edit->setFont(arial(10));
    return edit;
}
} // namespace

namespace Ui {

void UiVStreamDialog::setupUi(QDialog *dialog)
{
    // A name the caller has already given is kept.
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("UiVStreamDialog"));
    dialog->resize(397, 221);
    // Cancel ends at x 270 + 100 = 370, in line with the edits at 120 + 250. Default tab order
    // follows creation, so Cancel comes before OK.
    cancelButton = makeButton(dialog, "cancelButton", QRect(270, 170, 100, 35));
    okButton = makeButton(dialog, "okButton", QRect(153, 170, 100, 35));
    label = makeLabel(dialog, "label", QRect(20, 22, 100, 26));
    ipLineEdit = makeEdit(dialog, "ipLineEdit", QRect(120, 20, 250, 26));
    label_2 = makeLabel(dialog, "label_2", QRect(20, 70, 100, 26));
    accountLineEdit = makeEdit(dialog, "accountLineEdit", QRect(120, 70, 250, 26));
    label_3 = makeLabel(dialog, "label_3", QRect(20, 122, 100, 26));
    passwdLineEdit = makeEdit(dialog, "passwdLineEdit", QRect(120, 120, 250, 26));
    // The password is typed unseen.
    passwdLineEdit->setEchoMode(QLineEdit::Password);
    retranslateUi(dialog);
    // Needs the children and their names in place: okButton's clicked signal goes to
    // on_okButton_clicked.
    QMetaObject::connectSlotsByName(dialog);
}

void UiVStreamDialog::retranslateUi(QDialog *dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("UiVStreamDialog", "Dialog"));
    cancelButton->setText(QCoreApplication::translate("UiVStreamDialog", "Cancel"));
    okButton->setText(QCoreApplication::translate("UiVStreamDialog", "OK"));
    label->setText(QCoreApplication::translate("UiVStreamDialog", "IP"));
    label_2->setText(QCoreApplication::translate("UiVStreamDialog", "Account"));
    label_3->setText(QCoreApplication::translate("UiVStreamDialog", "Password"));
}

} // namespace Ui
