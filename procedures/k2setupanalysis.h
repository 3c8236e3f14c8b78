// What Basic Setup derives from its touches: the sensor size codes, the
// record of one touch and the palm-rejection tables.
#pragma once

enum SensorSize : int {
    SizeUnset = 0,
    Size22inch = 1,
    Size32inch = 2,
    Size46inch = 3,
    Size55inch = 4,
    Size65inch = 5,
    Size72inch = 6,
    Size84inch = 7,
    SizeError = 8,
};
const char *sensorSizeName(int code);

struct TouchRecord {
    int strength = 0;
    int xWire = 0;
    int yWire = 0;
};

// Palm-rejection threshold for the family, size code and touch threshold:
// 300 for a size the family's table lacks, 0 for other families.
int palmRejectTableEntry(int family, int size, int threshold);
