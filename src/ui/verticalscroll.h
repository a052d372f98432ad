#pragma once

class QScrollArea;
class QWidget;

// Content taller than the window's fixed size, scrolled up and down only and
// without a frame, so that it reads as part of the tab.
QScrollArea *verticalScroll(QWidget *content, QWidget *parent);
