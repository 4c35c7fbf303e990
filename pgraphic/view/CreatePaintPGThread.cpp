#include "pgraphic/view/CreatePaintPGThread.h"

TCreatePaintPGThread::TCreatePaintPGThread(bool, bool Idle) : FIdle(Idle) {}

TCreatePaintPGThread::~TCreatePaintPGThread() = default;
