// Opens an IDA image through the installed library and prints its size,
// its scaling and the physical values of its first row.
#include <iostream>
#include <vector>

#include "pentrel/image/idaimg.h"
#include "pentrel/platform/messages.h"

int main(int argc, char* argv[]) {
  if (argc != 2) return 2;
  pentrel::TStreamMessages messages(std::cerr, "consumer: ");
  pentrel::TIdaImg image(messages);
  image.SetFileName(argv[1]);
  if (image.Status() != pentrel::TImgStatus::imgValid) return 1;
  const auto& h = image.Current();
  std::cout << h.Rows << " x " << h.Columns << ", slope " << image.GetSlope() << ", intercept "
            << image.GetIntercept() << '\n';
  std::vector<double> row(h.Columns);
  image.Open();
  image.ReadRow(row, 0);
  for (double v : row) std::cout << v << ' ';
  std::cout << '\n';
}
