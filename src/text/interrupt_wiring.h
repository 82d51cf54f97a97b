// What joins the output streams (text/text_output.h) and the progress line
// (text/progress.h), which know nothing of each other, to the platform's
// interrupts and ticks and to one another.
#pragma once

#include "platform/interrupt.h"

// From now on an interrupt (Ctrl+C, SIGTERM...) erases the progress line and
// writes out the finished lines the output takes within about a second and
// ends the run; text held longer than a second goes out on its own, and the
// progress line is drawn, and erased before each text to the terminal. Once,
// after SwitchStandardStreams and before any other thread starts: returns the
// run's one owner of the interrupts, which every thread's start asks to run
// first, so every thread leaves the signals to it.
platform::Interrupts& HandleInterrupts();
