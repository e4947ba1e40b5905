// A rectangle of cells of an editable list to which a behaviour is attached; -1 as the last
// column or last row reaches to the end, so rows added later are covered too.
#pragma once

struct CellRange {
  int firstColumn = 0;
  int lastColumn = -1;
  int firstRow = 0;
  int lastRow = -1;

  bool Holds(int row, int column) const {
    return firstRow <= row && (row <= lastRow || lastRow == -1) && firstColumn <= column &&
           (column <= lastColumn || lastColumn == -1);
  }
};
