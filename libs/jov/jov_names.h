/* Name ids: PDF names compared as their position in the sorted table
 * pdf_names, -1 for names outside it. */
#ifndef JOV_NAMES_H
#define JOV_NAMES_H

/* Lets code hold a PDF name as an integer: jov_str2nameid turns a name into its position in
   pdf_names, and the jov_n_ constants give the positions the parser tests for. Table and constants
   must change together, since a name inserted in the middle shifts the id of each name after it. */
extern const char *pdf_names[];
extern const int pdf_names_count;

int jov_str2nameid(const char *name);

/* ids the parser compares against */
enum {
    /* Positions follow byte order, capitals before small letters, so BPC (29) stands before
       BitsPerComponent (32). The gaps are table names without a constant here; one can be added at
       its table position without renumbering the rest. */
    jov_n_A85 = 1, jov_n_AESV2 = 4, jov_n_AESV3 = 5, jov_n_AHx = 6,
    jov_n_ASCII85Decode = 8, jov_n_ASCIIHexDecode = 9,
    jov_n_Adobe_APS = 13, jov_n_Adobe_PPKLite = 14, jov_n_Adobe_PubSec = 15,
    jov_n_BPC = 29, jov_n_BitsPerComponent = 32, jov_n_BlackIs1 = 33,
    jov_n_CCF = 39, jov_n_CCITTFaxDecode = 40, jov_n_CF = 41, jov_n_CFM = 42,
    jov_n_ColorTransform = 57, jov_n_Colors = 58, jov_n_Columns = 59,
    jov_n_Count = 63, jov_n_Crypt = 69, jov_n_DCT = 72, jov_n_DCTDecode = 73, jov_n_DP = 74,
    jov_n_DamagedRowsBeforeError = 78, jov_n_DecodeParms = 80, jov_n_EBX_HANDLER = 96,
    jov_n_EFF = 97, jov_n_EarlyChange = 99, jov_n_EncodedByteAlign = 101,
    jov_n_Encrypt = 103, jov_n_EncryptMetadata = 104, jov_n_EndOfBlock = 105,
    jov_n_EndOfLine = 106, jov_n_Filter = 121, jov_n_First = 123, jov_n_Fl = 126,
    jov_n_FlateDecode = 128, jov_n_Height = 149, jov_n_Identity = 159, jov_n_Index = 163,
    jov_n_Info = 165, jov_n_K = 176, jov_n_L = 181, jov_n_LZW = 182, jov_n_LZWDecode = 183,
    jov_n_Length = 190, jov_n_Linearized = 193, jov_n_N = 211, jov_n_Name = 212,
    jov_n_O = 224, jov_n_OE = 225, jov_n_P = 230, jov_n_Perms = 242, jov_n_Predictor = 245,
    jov_n_Prev = 246, jov_n_R = 253, jov_n_RL = 256, jov_n_Root = 264, jov_n_Rows = 266,
    jov_n_RunLengthDecode = 267, jov_n_Size = 275, jov_n_Standard = 284, jov_n_StdCF = 285,
    jov_n_StmF = 286, jov_n_StrF = 287, jov_n_Type = 314, jov_n_U = 319, jov_n_UE = 321,
    jov_n_V = 327, jov_n_V2 = 328, jov_n_W = 331, jov_n_XRef = 338, jov_n_XRefStm = 339
};

#endif
