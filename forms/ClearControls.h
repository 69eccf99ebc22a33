#pragma once

class QWidget;

// Empties every input control inside `container`: the direct children, and the controls inside
// every other child widget (frames, group boxes, tab pages) in turn. Labels and buttons are left
// alone, and so are grids, whose editors belong to the grid.
//
//   line edits, text edits            text emptied
//   combo boxes                       no item selected, an editable one's text emptied
//   spin boxes, date edits            the value that stands for "no value" (below)
//   check boxes                       partially checked when they allow it, unchecked otherwise
//   radio buttons                     the first of each group checked (a group: the radio buttons
//                                     of one button group, or the other ones of one parent)
//
// Spin boxes and date edits cannot be empty in Qt. In this program a box's minimum stands for "no
// value" when the box has a special value text, which is shown instead of the minimum (a single
// space leaves the box blank); such a box is set to its minimum. A spin box without a special value
// text is set to 0 (or the nearest value of its range); a date edit always goes to its minimum.
// Every control signals its change as if the user had made it.
void ClearControls(QWidget* container);
