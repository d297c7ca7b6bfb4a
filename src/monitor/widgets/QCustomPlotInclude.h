#pragma once
// The plot library's header still loops with Qt's foreach, which this project switches
// off for its own code. A file that uses the plot includes this header before any other,
// so that Qt defines the macro for it; the file's own code still does without.

#ifdef QT_NO_FOREACH
#undef QT_NO_FOREACH
#endif
#include <qcustomplot.h>
