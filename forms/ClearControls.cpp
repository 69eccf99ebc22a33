/*
 * Resets input controls by walking the direct children of a container and recursing into every
 * other child widget except item views. Each control type is matched in turn by qobject_cast, and
 * the first match wins. A set of radio groups already handled, shared across one level of the
 * walk, makes only the first radio button met in each group become checked.
 */
#include "forms/ClearControls.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSet>
#include <QSpinBox>
#include <QTextEdit>

namespace {

template <typename SpinBox>
void clearSpinBox(SpinBox& box) {
    // A box with special value text goes to its minimum, which shows that text. Otherwise it is
    // set to 0, which setValue clamps into the range; for example, a range of 5 to 10 gives 5.
    box.setValue(box.specialValueText().isEmpty() ? 0 : box.minimum());
}

} // namespace

void ClearControls(QWidget* container) {
    // The radio groups whose first button has been checked: the button group, or the parent for
    // the auto-exclusive buttons of one parent.
    QSet<const QObject*> radioGroups;
    // Only direct children are taken, so that the line edits inside combo and spin boxes are never
    // cleared on their own. Those controls are matched before the recursion, so their insides are
    // never walked.
    const QList<QWidget*> children = container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (auto* combo = qobject_cast<QComboBox*>(child)) {
            // An editable box empties its text with the selection.
            combo->setCurrentIndex(-1);
        } else if (auto* dateEdit = qobject_cast<QDateTimeEdit*>(child)) {
            // Date edits always go to their minimum, whether or not they have special value text.
            dateEdit->setDateTime(dateEdit->minimumDateTime());
        } else if (auto* spin = qobject_cast<QSpinBox*>(child)) {
            clearSpinBox(*spin);
        } else if (auto* doubleSpin = qobject_cast<QDoubleSpinBox*>(child)) {
            clearSpinBox(*doubleSpin);
        } else if (auto* radio = qobject_cast<QRadioButton*>(child)) {
            // Radio buttons without a button group are keyed by the container. Because only direct
            // children are walked, the container is their shared parent.
            const QObject* group =
                radio->group() ? static_cast<const QObject*>(radio->group()) : container;
            if (!radioGroups.contains(group)) {
                radioGroups.insert(group);
                radio->setChecked(true);
            }
        } else if (auto* check = qobject_cast<QCheckBox*>(child)) {
            // A tristate box goes to partly checked, which stands for "no value" here.
            check->setCheckState(check->isTristate() ? Qt::PartiallyChecked : Qt::Unchecked);
        } else if (auto* lineEdit = qobject_cast<QLineEdit*>(child)) {
            lineEdit->clear();
        } else if (auto* plainText = qobject_cast<QPlainTextEdit*>(child)) {
            plainText->clear();
        } else if (auto* text = qobject_cast<QTextEdit*>(child)) {
            text->clear();
        } else if (!qobject_cast<QAbstractItemView*>(child)) {
            ClearControls(child);
        }
    }
}
