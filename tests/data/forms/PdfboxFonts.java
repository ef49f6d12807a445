// A form whose fields name fonts this machine lacks and does not get from
// the file, written with PDFBox: javac -cp pdfbox2.jar PdfboxFonts.java,
// then java -cp pdfbox2.jar:fontbox2.jar:commons-logging.jar:. PdfboxFonts OUT
import java.io.File;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBoolean;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSFloat;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDPageContentStream;
import org.apache.pdfbox.pdmodel.PDResources;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.font.PDType1Font;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotationWidget;
import org.apache.pdfbox.pdmodel.interactive.form.PDAcroForm;
import org.apache.pdfbox.pdmodel.interactive.form.PDNonTerminalField;
import org.apache.pdfbox.pdmodel.interactive.form.PDTextField;

public class PdfboxFonts {
    // A simple font left to the reader: name, subtype, descriptor flags.
    static COSDictionary simpleFont(String base, String subtype, int flags) {
        COSDictionary font = new COSDictionary();
        font.setItem(COSName.TYPE, COSName.FONT);
        font.setItem(COSName.SUBTYPE, COSName.getPDFName(subtype));
        font.setItem(COSName.BASE_FONT, COSName.getPDFName(base));
        font.setItem(COSName.ENCODING, COSName.WIN_ANSI_ENCODING);
        font.setInt(COSName.FIRST_CHAR, 32);
        font.setInt(COSName.LAST_CHAR, 126);
        COSArray widths = new COSArray();
        for (int c = 32; c <= 126; c++)
            widths.add(COSInteger.get((flags & 1) != 0 ? 600 : c == 32 ? 278 : 540));
        font.setItem(COSName.WIDTHS, widths);
        font.setItem(COSName.FONT_DESC, descriptor(base, flags));
        return font;
    }

    static COSDictionary descriptor(String base, int flags) {
        COSDictionary d = new COSDictionary();
        d.setItem(COSName.TYPE, COSName.FONT_DESC);
        d.setItem(COSName.FONT_NAME, COSName.getPDFName(base));
        d.setInt(COSName.FLAGS, flags);
        COSArray bbox = new COSArray();
        for (int v : new int[] {-200, -250, 1200, 950})
            bbox.add(COSInteger.get(v));
        d.setItem(COSName.FONT_BBOX, bbox);
        d.setInt(COSName.ITALIC_ANGLE, 0);
        d.setInt(COSName.ASCENT, 750);
        d.setInt(COSName.DESCENT, -250);
        d.setInt(COSName.CAP_HEIGHT, 700);
        d.setInt(COSName.STEM_V, 80);
        return d;
    }

    // A Japanese font left to the reader, as form designers write it.
    static COSDictionary japaneseFont() {
        COSDictionary cid = new COSDictionary();
        cid.setItem(COSName.TYPE, COSName.FONT);
        cid.setItem(COSName.SUBTYPE, COSName.getPDFName("CIDFontType0"));
        cid.setItem(COSName.BASE_FONT, COSName.getPDFName("KozMinPr6N-Regular"));
        COSDictionary info = new COSDictionary();
        info.setString(COSName.REGISTRY, "Adobe");
        info.setString(COSName.ORDERING, "Japan1");
        info.setInt(COSName.SUPPLEMENT, 6);
        cid.setItem(COSName.CIDSYSTEMINFO, info);
        cid.setItem(COSName.FONT_DESC, descriptor("KozMinPr6N-Regular", 4));
        cid.setInt(COSName.DW, 1000);
        COSDictionary font = new COSDictionary();
        font.setItem(COSName.TYPE, COSName.FONT);
        font.setItem(COSName.SUBTYPE, COSName.TYPE0);
        font.setItem(COSName.BASE_FONT, COSName.getPDFName("KozMinPr6N-Regular-UniJIS-UCS2-H"));
        font.setItem(COSName.ENCODING, COSName.getPDFName("UniJIS-UCS2-H"));
        COSArray kids = new COSArray();
        kids.add(cid);
        font.setItem(COSName.DESCENDANT_FONTS, kids);
        return font;
    }

    static COSArray numbers(float... v) {
        COSArray a = new COSArray();
        for (float x : v)
            a.add(new COSFloat(x));
        return a;
    }

    static PDTextField field(PDAcroForm form, PDPage page, COSDictionary parent, String name, String tip,
                             String da, int q, float[] rect, float[] ground, String dflt, boolean multiline)
        throws java.io.IOException {
        PDTextField tf = new PDTextField(form);
        tf.setPartialName(name);
        tf.setDefaultAppearance(da);
        if (tip != null)
            tf.setAlternateFieldName(tip);
        if (multiline)
            tf.setMultiline(true);
        if (q != 0)
            tf.setQ(q);
        if (dflt != null) {
            tf.getCOSObject().setItem(COSName.DV, new COSString(dflt));
            tf.getCOSObject().setItem(COSName.V, new COSString(dflt));
        }
        PDAnnotationWidget w = tf.getWidgets().get(0);
        w.setRectangle(new PDRectangle(rect[0], rect[1], rect[2], rect[3]));
        w.setPage(page);
        w.setPrinted(true);
        if (ground != null) {
            COSDictionary mk = new COSDictionary();
            mk.setItem(COSName.BG, numbers(ground));
            mk.setItem(COSName.BC, numbers(0.4f));
            w.getCOSObject().setItem(COSName.MK, mk);
        }
        page.getAnnotations().add(w);
        if (parent != null) {
            tf.getCOSObject().setItem(COSName.PARENT, parent);
            ((COSArray) parent.getDictionaryObject(COSName.KIDS)).add(tf.getCOSObject());
        } else {
            form.getFields().add(tf);
        }
        return tf;
    }

    static COSDictionary group(PDAcroForm form, COSDictionary parent, String name) {
        PDNonTerminalField g = new PDNonTerminalField(form);
        g.setPartialName(name);
        g.getCOSObject().setItem(COSName.KIDS, new COSArray());
        if (parent != null) {
            g.getCOSObject().setItem(COSName.PARENT, parent);
            ((COSArray) parent.getDictionaryObject(COSName.KIDS)).add(g.getCOSObject());
        } else {
            form.getFields().add(g);
        }
        return g.getCOSObject();
    }

    public static void main(String[] args) throws Exception {
        try (PDDocument doc = new PDDocument()) {
            PDPage page = new PDPage(PDRectangle.LETTER);
            doc.addPage(page);
            PDAcroForm form = new PDAcroForm(doc);
            doc.getDocumentCatalog().setAcroForm(form);
            form.getCOSObject().setItem(COSName.NEED_APPEARANCES, COSBoolean.TRUE);
            COSDictionary fonts = new COSDictionary();
            fonts.setItem("Helv", PDType1Font.HELVETICA.getCOSObject());
            fonts.setItem("MyriadPro", simpleFont("MyriadPro-Regular", "Type1", 32));
            fonts.setItem("SegoeUI", simpleFont("SegoeUI", "TrueType", 32));
            fonts.setItem("HelvLTBd", simpleFont("HelveticaLTStd-Bold", "Type1", 32 | 262144));
            fonts.setItem("Arial", simpleFont("Arial", "TrueType", 32));
            fonts.setItem("ArialMT", simpleFont("ArialMT", "TrueType", 32));
            fonts.setItem("ArialBd", simpleFont("Arial,Bold", "TrueType", 32 | 262144));
            fonts.setItem("TNR", simpleFont("TimesNewRomanPSMT", "TrueType", 34));
            fonts.setItem("CourNew", simpleFont("CourierNewPSMT", "TrueType", 33));
            fonts.setItem("KozMin", japaneseFont());
            PDResources dr = new PDResources();
            dr.getCOSObject().setItem(COSName.FONT, fonts);
            form.setDefaultResources(dr);
            form.setDefaultAppearance("/Helv 0 Tf 0 g");

            try (PDPageContentStream cs = new PDPageContentStream(doc, page)) {
                cs.beginText();
                cs.setFont(PDType1Font.HELVETICA_BOLD, 14);
                cs.newLineAtOffset(50, 750);
                cs.showText("Fonts this machine lacks");
                cs.endText();
            }
            float y = 690;
            Object[][] rows = {
                // name, tooltip, DA, Q, background, default
                {"prénom", "Prénom du titulaire", "/MyriadPro 11 Tf 0 g", 0, null, "Zoé"},
                {"spouse’s name", "The spouse’s name", "/SegoeUI 10 Tf 0 0 0.5 rg", 1, new float[] {0.9f}, null},
                {"Straße", "Anschrift (äöü)", "/HelvLTBd 10 Tf 0 g", 2, new float[] {1f, 1f, 0.8f}, null},
                {"arial", "Arial", "/Arial 12 Tf 0 g", 0, null, null},
                {"arial_mt", "ArialMT", "/ArialMT 0 Tf 0 g", 1, new float[] {0f, 0f, 0.1f, 0f}, null},
                {"arial_bold", "Arial,Bold", "/ArialBd 11 Tf 0.6 0 0 rg", 2, null, null},
                {"times_new_roman", "TimesNewRomanPSMT", "/TNR 12 Tf 0 g", 0, new float[] {0.95f}, "Réinitialiser"},
                {"courier_new", "CourierNewPSMT", "/CourNew 10 Tf 0 g", 0, null, null},
                {"kozmin", "KozMinPr6N-Regular", "/KozMin 12 Tf 0 g", 0, null, null},
                {"x#20y", "A name holding #", "/F9 10 Tf 0 g", 0, null, null},
            };
            for (Object[] r : rows) {
                field(form, page, null, (String) r[0], (String) r[1], (String) r[2], (Integer) r[3],
                      new float[] {200, y, 220, 22}, (float[]) r[4], (String) r[5], false);
                y -= 40;
            }
            COSDictionary form1 = group(form, null, "form1[0]");
            COSDictionary sub = group(form, form1, "#subform[0]");
            field(form, page, sub, "Name[0]", "Designer-style name", "/ArialMT 10 Tf 0 g", 0,
                  new float[] {200, y, 220, 22}, new float[] {0.93f, 0.96f, 1f}, null, false);
            y -= 110;
            field(form, page, sub, "Remarks[0]", "Multi-line in a Windows font, automatic size",
                  "/TNR 0 Tf 0 g", 0, new float[] {200, y, 300, 80}, null, null, true);
            doc.save(new File(args[0]));
        }
    }
}
