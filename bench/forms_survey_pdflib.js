// pdf-lib forms for the survey of forms (forms_survey.sh): every alignment,
// with and without a ground, in three standard fonts; each with a UTF-16
// name beyond the BMP, a field in a parent and a multi-line field of
// automatic size.   node forms_survey_pdflib.js OUT-DIR
const fs = require('fs');
const path = require('path');
const { PDFDocument, PDFName, PDFHexString, StandardFonts, TextAlignment, rgb } = require('pdf-lib');

const aligns = [TextAlignment.Left, TextAlignment.Center, TextAlignment.Right];
const grounds = [undefined, rgb(1, 1, 0.75), rgb(0.85, 0.85, 0.85)];
const fonts = [StandardFonts.Helvetica, StandardFonts.TimesRoman, StandardFonts.Courier];

(async () => {
  for (let a = 0; a < aligns.length; a++)
    for (let g = 0; g < grounds.length; g++)
      for (let f = 0; f < fonts.length; f++) {
        if ((a + g + f) % 3 === 1) continue;   // two thirds of the grid
        const doc = await PDFDocument.create();
        const page = doc.addPage([595, 842]);
        const form = doc.getForm();
        const font = await doc.embedFont(fonts[f]);
        const opts = (y, h) => ({ x: 150, y, width: 280, height: h, font, backgroundColor: grounds[g] });
        const names = ['First Name 🚀', 'Family name', 'Address.Street', 'Address.City', 'Amount'];
        names.forEach((name, i) => {
          const tf = form.createTextField(name);
          tf.setAlignment(aligns[a]);
          tf.acroField.dict.set(PDFName.of('TU'), PDFHexString.fromText('Tip – ' + name));
          tf.addToPage(page, opts(760 - i * 50, 22 + (i % 2) * 8));
          tf.updateAppearances(font);
        });
        const notes = form.createTextField('Notes');
        notes.enableMultiline();
        notes.setAlignment(aligns[a]);
        notes.addToPage(page, opts(380, 120));
        notes.updateAppearances(font);
        notes.acroField.setDefaultAppearance(notes.acroField.getDefaultAppearance().replace(/ [0-9.]+ Tf/, ' 0 Tf'));
        const out = path.join(process.argv[2], `pdflib-${a}${g}${f}.pdf`);
        fs.writeFileSync(out, await doc.save({ useObjectStreams: false, updateFieldAppearances: false }));
      }
})();
