#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

class QPushButton;

// The toolbar's 24 x 24 pictures, drawn once on first use.
enum class Image24 {
    Exit,        // exit door: the close button
    Search,      // magnifier
    CartAdd,     // cart with a plus
    CartCancel,  // cart with a red cross
    CartConfirm, // cart with a green tick
    FirstPage,   // |<
    PriorPage,   // <
    NextPage,    // >
    LastPage,    // >|
    CartCell,    // cart with a green plus, drawn in every cart cell of the grid
};

const QPixmap& ImageList24(Image24 image);
QIcon ImageList24Icon(Image24 image);

// Gives `button` the toolbar's look: the picture `image` on a square button, `hint` as its
// tooltip, never pressed by Enter in a dialog.
void ShowAsToolbarButton(QPushButton& button, const QString& name, Image24 image,
                         const QString& hint);
