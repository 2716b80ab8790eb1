Track listing of the disc in drive E:

Trk  Typ     MM:SS:FF       LBA
01   Mode1   00:02:00    000000
02   Audio   04:28:50    020000
03   Audio   07:48:50    035000
Leadout: 11:08:50      050000
