#pragma once
// The message counters of the link: requests sent, valid replies, errors, and the
// timeout mark.

#include <QFrame>

class QLabel;

class TFrame_Pocitadlo : public QFrame
{
    Q_OBJECT
public:
    explicit TFrame_Pocitadlo(QWidget* parent = nullptr);

    QLabel* Label_Tx;
    QLabel* Label_Rx;
    QLabel* Label_Error;
    QLabel* Label_Timeout;
};
