#pragma once
// Stand-ins until the alerts subsystem provides them (same names and signatures).
void closeWrongStopLossBox(int leg);
void closeOrderProblemBox(int leg);
