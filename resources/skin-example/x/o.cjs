/* Lindquell example skin: quiet slate.
   A skin is a Qt style sheet. To use this one, copy the folder "x" beside the program,
   so that x/o.cjs lies next to the lindquell executable, and start the program again. */

QGroupBox {
    border: 1px solid #b4bcc8;
    border-radius: 6px;
    margin-top: 9px;
    color: #2b3a52;
}
QGroupBox::title {
    subcontrol-origin: margin;
    left: 10px;
    padding: 0 4px;
}

QPushButton {
    color: #1f2a3a;
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #ffffff, stop: 1 #e2e7ee);
    border: 1px solid #98a4b4;
    border-radius: 5px;
    padding: 2px 10px;
}
QPushButton:hover {
    border-color: #4a76b0;
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #ffffff, stop: 1 #d6e3f3);
}
QPushButton:pressed {
    background-color: #c8d7eb;
}
QPushButton:focus {
    border: 1px solid #2f64a8;
}

QLineEdit, QTreeView {
    border: 1px solid #98a4b4;
    border-radius: 3px;
    selection-background-color: #4a76b0;
    selection-color: #ffffff;
}

QProgressBar {
    border: 1px solid #98a4b4;
    border-radius: 5px;
    background-color: #ffffff;
}
QProgressBar::chunk {
    background-color: #4a76b0;
    border-radius: 4px;
}
