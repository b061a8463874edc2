// A link as a QR code (an SVG of its modules in a box), by the page's QR
// code library (qrcode.js beside the page); null without it.
export function qrBox(link) {
  if (typeof qrcode !== 'function') return null;
  const code = qrcode(0, 'M');
  code.addData(link, 'Byte');
  code.make();
  const size = code.getModuleCount(), margin = 4, whole = size + 2 * margin;
  let path = '';
  for (let row = 0; row < size; row++)
    for (let col = 0; col < size; col++)
      if (code.isDark(row, col)) path += 'M' + (col + margin) + ' ' + (row + margin) + 'h1v1h-1z';
  const box = document.createElement('div');
  box.className = 'qr';
  box.title = link;
  box.setAttribute('role', 'img');
  box.setAttribute('aria-label', 'QR code of the room\'s link');
  box.dataset.link = link;
  box.innerHTML = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ' + whole + ' ' + whole +
                  '" shape-rendering="crispEdges"><path d="' + path + '" fill="#000"/></svg>';
  return box;
}
